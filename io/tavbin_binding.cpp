// TAVBIN reading of the values that carry a binding or code, in both layouts: words in
// their global, boot-mode and codec-mode forms, global word definitions, contexts, objects with
// their change handlers, functions, natives, actions, ops and errors.
#include "datatypes/action_list.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "io/tavbin.hpp"
#include "io/tavbin_internal.hpp"
#include "runtime/errors.hpp"

namespace tav::tavbin {
namespace {

// Null until set_natives_bound installs it; while null, decode_native takes the bound as 1, so
// every native record (index 1 and up) is refused.
natives_bound natives_end = nullptr;

// The upper 16 bits of a handler number hold the slot position it names; build_owner checks that
// slot against the context's word count.
constexpr uint32_t handler_position_shift = 16;
// Bits 16 and up of an op!'s header hold its source's type, as decode_op writes them.
constexpr uint32_t op_source_shift = 16;
// The low byte of a header is the value's type.
constexpr uint32_t word_type_mask = 0xFF;

// Words of a spec that name a slot of the context made from it.
bool spec_word_p(uint8_t type) {
  return type == TYPE_WORD || type == TYPE_GET_WORD || type == TYPE_LIT_WORD || type == TYPE_REFINEMENT;
}

// Makes the node hold exactly `count` cells. While it is too short, unset cells are appended; the
// tail is then set in bytes, which also truncates a longer node. Example: 3 cells and count 5
// appends two unsets; count 0 empties it.
void set_length(node_id cells, uint32_t count) {
  series_buffer* buffer = buffer_of(cells);
  while (buffer->count() < count) {
    *alloc_tail(buffer) = unset::value;
    // The buffer is looked up again after each append, as the append may leave the node with a
    // different buffer.
    buffer = buffer_of(cells);
  }
  buffer->tail = buffer->offset + count * static_cast<uint32_t>(sizeof(cell));
}

// An empty block node with room for `count` cells. At least one cell is asked for even when count
// is 0. `filled` of those cells are counted as present, so new_cells(n, 0) is empty with capacity
// and new_cells(2, 2) is full.
node_id new_cells(uint32_t count, uint32_t filled) {
  const node_id node = alloc_unset_cells(count > 0 ? count : 1);
  series_buffer* buffer = buffer_of(node);
  buffer->tail = buffer->offset + filled * static_cast<uint32_t>(sizeof(cell));
  return node;
}

// The context made from the argument block has these words in this order.
bool words_match_spec_p(node_id context, node_id spec) {
  // Walks the spec in step with the context. Example: spec [a /b c:] yields a and b (the set-word
  // is skipped), so the context must hold exactly a then b.
  uint32_t position = 0;
  series_buffer* cells = buffer_of(spec);
  for (uint32_t i = 0; i < cells->count(); ++i) {
    const cell& value = cells->cells()[i];
    if (!spec_word_p(value.type())) continue;
    if (position >= context::word_count(context) ||
        word::symbol_of(*context::word_at(context, position)) != word::symbol_of(value))
      return false;
    ++position;
  }
  // Also false when the context has more words than the spec named.
  return position == context::word_count(context);
}


// A word read in either layout goes into the destination with its type and new-line flag: in
// its global form, bound to a context already decoded, or still without its context (answering
// its position, where the context's record binds it).
void append_global_word(const cell& destination, uint32_t header, uint32_t symbol) {
  cell word;
  // The record's type and new-line bits then replace the made header whole.
  word::make_at(word, symbol);
  word.header = header;
  *append(destination) = word;
}

void append_bound_word(const cell& destination, uint8_t type, uint32_t header, node_id context, uint32_t symbol,
                       int32_t index) {
  *append(destination) = word::make_cell(type, context, symbol, index);
  // The appended cell is reached by its index to OR in the record's bits.
  cell_at(destination, count_of(destination) - 1).header |= header;
}

uint32_t append_unbound_word(const cell& destination, uint8_t type, uint32_t header, uint32_t symbol, int32_t index) {
  const uint32_t position = count_of(destination);
  // Context 0: the owner record that follows binds it through the answered position (build_owner's
  // word::set_context).
  cell word = word::make_cell(type, 0, symbol, index);
  word.header |= header;
  *append(destination) = word;
  return position;
}

}  // namespace

// Installed by the interpreter once its natives table is filled; decode_native calls it for each
// native record.
void set_natives_bound(natives_bound bound) { natives_end = bound; }

// ---- Reading ------------------------------------------------------------------------------

node_id TavbinReader::carried_context(const cell& value) const {
  // Answers the context node a value carries, or 0 for a value that carries none. This is how a
  // reference or a boot position is checked before being used as a word's context.
  switch (value.type()) {
    case TYPE_OBJECT: return object::context_of(value);
    case TYPE_ERROR: return error::context_of(value);
    case TYPE_FUNCTION: return function::context_of(value);
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_LIT_WORD:
    case TYPE_GET_WORD:
    case TYPE_REFINEMENT: return word::context_of(value);
    // An op! made from a function! is a copy of the function's cell.
    case TYPE_OP: return op::source_type(value) == TYPE_FUNCTION ? function::context_of(value) : 0;
    default: return 0;
  }
}

const uint8_t* TavbinReader::decode_bound(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                          const record_start& record) {
  // Contexts, natives, actions, ops and errors have their own readers. Objects and functions are
  // either a reference to one read earlier or a full owner record. Every other type reaching here
  // is a word, read in its codec or boot form.
  switch (record.type) {
    case TYPE_CONTEXT: return decode_context(p, limit, destination, record);
    case TYPE_NATIVE:
    case TYPE_ACTION: return decode_native(p, limit, destination, record);
    case TYPE_OP: return decode_op(p, limit, destination, record);
    case TYPE_ERROR: return decode_error(p, limit, destination, record);
    case TYPE_OBJECT:
    case TYPE_FUNCTION:
      if (record.reference) return decode_owner_reference(p, limit, destination, record);
      return decode_owner(p, limit, &destination, record, nullptr, 0);
    default:
      if (codec_) return decode_word(p, limit, destination, record);
      return decode_word_boot(p, limit, destination, record);
  }
}

const uint8_t* TavbinReader::decode_word(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                         const record_start& record) {
  const uint32_t symbol = read_symbol(p, limit);
  // The fixed layout marks a global word by a bit of its header word; the compact one by a clear
  // record flag.
  const bool global = fixed_ ? (record.word & word_bit::global) != 0 : !record.flag;
  // The fixed layout gives a global word an index too.
  const int32_t index = fixed_ || !global ? read_integer(p, limit) : 0;
  // Three forms follow: global, bound by reference to a value read earlier, or bound to an owner
  // record written right after the word.
  if (global) {
    append_global_word(destination, record.type | record.header, symbol);
    return p;
  }
  if (record.reference) {
    // Kept so a refusal points at the reference's first byte.
    const uint8_t* path_at = p;
    const node_id context = carried_context(read_reference(p, limit));
    // Anything else would have its payload taken for a context.
    if (!context) throw_error(path_at);
    append_bound_word(destination, record.type, record.header, context, symbol, index);
    return p;
  }
  const uint32_t position = append_unbound_word(destination, record.type, record.header, symbol, index);
  return decode_inline_owner(p, limit, destination, position);
}

const uint8_t* TavbinReader::decode_inline_owner(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                                 uint32_t position) {
  const uint8_t* owner_at = p;
  // Fixed: a header word whose low bits name the type; a referenced owner is refused, since the
  // word expects the full record here.
  if (fixed_) {
    const uint32_t owner = read_u32(p, limit);
    const uint32_t owner_type = owner & word_bit::type_mask;
    if ((owner_type != TYPE_OBJECT && owner_type != TYPE_FUNCTION) || (owner & word_bit::referenced))
      throw_error(owner_at);
    return decode_owner(p, limit, nullptr, record_start{static_cast<uint8_t>(owner_type), false, false, 0, owner_at, owner},
                        &destination, position);
  }
  // Compact: one byte, where 0x80 and above is refused; the compact_form bit becomes the record's
  // flag, which decode_owner reads as an object's handlers.
  const uint8_t b = read_byte(p, limit);
  const uint8_t owner = b & byte::type_mask;
  if (b >= 0x80 || (owner != TYPE_OBJECT && owner != TYPE_FUNCTION)) throw_error(owner_at);
  return decode_owner(p, limit, nullptr, record_start{owner, (b & byte::compact_form) != 0, false, 0, owner_at},
                      &destination, position);
}

// `at` counts from base_, where this decode began appending to the root. It must fall among the
// values appended so far and carry a context. Example: base_ 100 and at 3 give root cell 103.
node_id TavbinReader::boot_context_at(uint32_t at, const uint8_t* at_at) const {
  if (at >= count_of(root_) - base_) throw_error(at_at);
  const node_id context = carried_context(cell_at(root_, base_ + at));
  if (!context) throw_error(at_at);
  return context;
}

// An index of -1 means none was written: the symbol is looked up in the context and that word's
// index taken, or -1 kept when the context lacks it.
int32_t TavbinReader::boot_word_index(node_id context, uint32_t symbol, int32_t index) const {
  if (index != -1) return index;
  const int32_t position = context::find_word(context, symbol, true);
  return position >= 0 ? word::index_of(*context::word_at(context, static_cast<uint32_t>(position))) : index;
}

const uint8_t* TavbinReader::decode_word_boot(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                              const record_start& record) {
  const uint32_t entry = read_symbol_index(p, limit);
  // The stream's symbol table entry both picks the symbol and, for a global word, its prepared
  // cell.
  const uint32_t symbol = symbols_[entry];
  // A bound word gives the position of its context's value and its index there; the fixed
  // layout writes both for a global word too, the position as -1.
  const uint8_t* at_at = p;
  const bool positioned = fixed_ || record.flag;
  const uint32_t at = positioned ? read_number(p, limit) : 0;
  const int32_t index = positioned ? read_integer(p, limit) : 0;
  // The fixed layout marks a global word by a position equal to word_bit::global_position.
  const bool global = fixed_ ? at == word_bit::global_position : !record.flag;
  cell word;
  if (global) {
    word = global_word_of(entry);
    // The prepared header is replaced by the record's type; new-line and other bits are ORed in
    // below.
    word.header = record.type;
  } else {
    const node_id context = boot_context_at(at, at_at);
    word = word::make_cell(record.type, context, symbol, boot_word_index(context, symbol, index));
  }
  word.header |= record.header;
  *append(destination) = word;
  // The fixed layout marks a global definition in the word's header word.
  if (fixed_ && (record.word & word_bit::global)) return finish_global_definition(p, limit, destination, record.at);
  return p;
}

namespace {

// The compact flags byte of a fixed context record's header word.
uint32_t context_flags_of(uint32_t word) {
  // Recasts the fixed header word's context bits into the compact flags byte, so both layouts
  // share one set of flag tests afterwards.
  uint32_t flags = (word >> word_bit::context_kind_shift) & context_flag::kind_mask;
  if (word & word_bit::context_stack) flags |= context_flag::stack;
  if (word & word_bit::context_object) flags |= context_flag::object;
  if (word & word_bit::context_values) flags |= context_flag::values;
  return flags;
}

node_id create_context(uint32_t flags, int32_t count) {
  return context::create(static_cast<uint32_t>(count), (flags & context_flag::stack) != 0,
                         (flags & context_flag::object) != 0, 0, flags & context_flag::kind_mask);
}

}  // namespace

const uint8_t* TavbinReader::decode_context_values(const uint8_t* p, const uint8_t* limit, node_id context,
                                                   uint32_t flags, int32_t count) {
  // The words come first: `count` symbols, each added to the new context in turn.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* symbol_at = p;
    int32_t added;
    // A word met twice would leave the values out of step with the words.
    if (context::find_or_add(context, read_symbol(p, limit), true, added) >= 0) throw_error(symbol_at);
  }
  // A stack context keeps no values here.
  if (flags & context_flag::stack) return p;
  const node_id values = context::values_node(context);
  const auto n = static_cast<uint32_t>(count);
  // Without the values flag the context gets `count` unset values.
  if (!(flags & context_flag::values)) {
    set_length(values, n);
    return p;
  }
  // The values node is emptied so decode_any appends each value from its start; the final
  // set_length leaves it exactly `count` long.
  set_length(values, 0);
  // A block cell over the values node, the form decode_any appends to.
  const cell block{TYPE_BLOCK, 0, values, 0};
  for (uint32_t i = 0; i < n; ++i) p = decode_any(p, limit, block);
  set_length(values, n);
  return p;
}

const uint8_t* TavbinReader::read_context_numbers(const uint8_t*& p, const uint8_t* limit, uint32_t word,
                                                  const uint8_t* at, uint32_t& flags, int32_t& count) {
  // In the fixed layout the flags sit in the record's header word, so a refusal about them points
  // at the record's start.
  const uint8_t* flags_at = fixed_ ? at : p;
  flags = fixed_ ? context_flags_of(word) : read_byte(p, limit);
  // Each word of the context is a symbol index.
  count = read_count(p, limit);
  return flags_at;
}

const uint8_t* TavbinReader::decode_context(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                            const record_start& record) {
  uint32_t flags;
  int32_t count;
  // flags_at is kept for a refusal in build_context.
  const uint8_t* flags_at = read_context_numbers(p, limit, record.word, record.at, flags, count);
  return build_context(p, limit, destination, flags, count, flags_at);
}

const uint8_t* TavbinReader::build_context(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           uint32_t flags, int32_t count, const uint8_t* flags_at) {
  // Only a function's context keeps its values in a call frame.
  if (flags & context_flag::stack) throw_error(flags_at);
  const node_id context = create_context(flags, count);
  // Class id 0xFFFFFFFF and no extra info; the object is made the context's self and appended
  // before its values are read.
  const cell object = object::make_cell(context, 0xFFFFFFFF, 0);
  *context::self_of(context) = object;
  *append(destination) = object;
  return decode_context_values(p, limit, context, flags, count);
}

const uint8_t* TavbinReader::decode_owner(const uint8_t* p, const uint8_t* limit, const cell* destination,
                                          const record_start& owner, const cell* word_block, uint32_t word_at) {
  const bool function_p = owner.type == TYPE_FUNCTION;
  // Only an object can carry change handlers; the fixed layout marks them with a header bit, the
  // compact one with the record flag.
  const bool handlers = !function_p && (fixed_ ? (owner.word & word_bit::handlers) != 0 : owner.flag);
  owner_numbers numbers{function_p, handlers};
  numbers.numbers_at = p;
  if (numbers.function) {
    // A function gives two sizes, its spec's and its body's, used as capacity for their blocks.
    for (uint32_t& size : numbers.sizes) {
      const uint8_t* size_at = p;
      size = static_cast<uint32_t>(read_size(p, limit));
      // A size larger than the bytes still left is refused, which keeps the block allocated from
      // it bounded by the input's length.
      if (size > static_cast<size_t>(limit - p)) throw_error(size_at);
    }
  } else {
    // An object gives its class id, then two handler numbers when it has handlers.
    numbers.class_id = static_cast<uint32_t>(read_integer(p, limit));
    if (numbers.handlers)
      for (uint32_t& handler : numbers.handler) handler = static_cast<uint32_t>(read_integer(p, limit));
  }
  numbers.flags_at = read_context_head(p, limit, numbers.flags, numbers.count);
  return build_owner(p, limit, destination, numbers, owner.header, word_block, word_at);
}

// Reads the context record embedded in an owner record; it must be a context, and in the compact
// layout not a reference (byte below 0x80).
const uint8_t* TavbinReader::read_context_head(const uint8_t*& p, const uint8_t* limit, uint32_t& flags,
                                               int32_t& count) {
  const uint8_t* context_at = p;
  if (fixed_) {
    const uint32_t context_word = read_u32(p, limit);
    if ((context_word & word_bit::type_mask) != TYPE_CONTEXT) throw_error(context_at);
    return read_context_numbers(p, limit, context_word, context_at, flags, count);
  }
  // context_at[0] is the byte just read: a byte of 0x80 or more is refused even when its low bits
  // name a context.
  if ((read_byte(p, limit) & byte::type_mask) != TYPE_CONTEXT || context_at[0] >= 0x80) throw_error(context_at);
  return read_context_numbers(p, limit, 0, context_at, flags, count);
}

const uint8_t* TavbinReader::build_owner(const uint8_t* p, const uint8_t* limit, const cell* destination,
                                         const owner_numbers& numbers, uint32_t header, const cell* word_block,
                                         uint32_t word_at) {
  const bool function_p = numbers.function, flag = numbers.handlers;
  const uint32_t flags = numbers.flags;
  const int32_t count = numbers.count;
  // The stack flag must be set exactly for a function's context.
  if (((flags & context_flag::stack) != 0) != function_p) throw_error(numbers.flags_at);
  const node_id context = create_context(flags, count);
  cell owner;
  if (function_p) {
    // A function's cell holds its spec node and a node of extra cells; its body block is one of
    // those extra cells. Spec and body start empty, sized from the stream.
    const node_id more = new_cells(function::more_cells, function::more_cells);
    const node_id spec = new_cells(numbers.sizes[0], 0), body = new_cells(numbers.sizes[1], 0);
    buffer_of(more)->cells()[function::more_body] = cell{TYPE_BLOCK, 0, body, 0};
    owner = cell{TYPE_FUNCTION, context, spec, more};
  } else {
    node_id info = 0;
    if (flag) {
      // Two pairs holding the raw handler numbers.
      info = new_cells(2, 2);
      for (uint32_t i = 0; i < 2; ++i) buffer_of(info)->cells()[i] = cell{TYPE_PAIR, 0, numbers.handler[i], 0};
    }
    // Codec mode drops the stream's class id for 0xFFFFFFFF; boot mode keeps it.
    owner = object::make_cell(context, codec_ ? 0xFFFFFFFF : numbers.class_id, info);
  }
  *context::self_of(context) = owner;
  uint32_t position = 0;
  // The position is kept so a function's copy can be rewritten once validation adds header bits.
  if (destination) {
    position = count_of(*destination);
    cell copy = owner;
    copy.header |= header;
    *append(*destination) = copy;
  }
  // Binds the word that announced this inline owner before the owner's values are read.
  if (word_block) word::set_context(cell_at(*word_block, word_at), context);
  p = decode_context_values(p, limit, context, flags, count);
  if (!function_p) {
    for (uint32_t handler : numbers.handler) {
      // Handler slots are checked only after the values, as the count is known by then. Example:
      // number 0x00030005 names slot 3, which needs at least 4 words; object::no_handler passes.
      const uint32_t slot = handler >> handler_position_shift;
      if (flag && slot != object::no_handler && slot >= static_cast<uint32_t>(count)) throw_error(numbers.numbers_at);
    }
    // Field ownership is set up only when the second handler names a slot.
    if (flag && (numbers.handler[1] >> handler_position_shift) != object::no_handler) ownership::own_fields(owner);
    return p;
  }
  // The spec and body, each a block record or a reference to one.
  const uint8_t* spec_at = p;
  node_id spec = function::spec_of(owner);
  // decode_code_block may swap in an earlier block's node, hence set_spec after it.
  p = decode_code_block(p, limit, spec);
  function::set_spec(owner, spec);
  // The spec must name the context's words in order, or the argument slots would not match.
  if (!words_match_spec_p(context, spec)) throw_error(spec_at);
  // Validation ORs its bits into the header, so the self cell and the appended copy are written
  // again.
  owner.header |= function::validate(series::make_cell(TYPE_BLOCK, spec));
  *context::self_of(context) = owner;
  if (destination) {
    cell copy = owner;
    copy.header |= header;
    cell_at(*destination, position) = copy;
  }
  node_id body = series::node_of(*function::more_cell(owner, function::more_body));
  p = decode_code_block(p, limit, body);
  *function::more_cell(owner, function::more_body) = series::make_cell(TYPE_BLOCK, body);
  return p;
}

// Answers whether the block is a reference. The head index it reads is dropped.
bool TavbinReader::read_block_head(const uint8_t*& p, const uint8_t* limit) {
  const uint8_t* at = p;
  if (fixed_) {
    const uint32_t word = read_u32(p, limit);
    if ((word & word_bit::type_mask) != TYPE_BLOCK) throw_error(at);
    read_u32(p, limit);  // a head index, not kept
    return (word & word_bit::referenced) != 0;
  }
  bool reference = false;
  uint8_t b = read_byte(p, limit);
  // Compact: any run of new-line and reference prefix bytes comes before the type byte; one
  // reference byte among them marks a reference.
  for (; b == byte::new_line || b == byte::reference; b = read_byte(p, limit)) reference |= b == byte::reference;
  if (b >= 0x80 || (b & byte::type_mask) != TYPE_BLOCK) throw_error(p - 1);
  if (b & byte::compact_form) read_size(p, limit);  // a head index, not kept
  return reference;
}

const uint8_t* TavbinReader::decode_code_block(const uint8_t* p, const uint8_t* limit, node_id& block) {
  // A reference makes the function share a block read earlier; the node allocated for it is then
  // left unused.
  if (read_block_head(p, limit)) {
    const uint8_t* path_at = p;
    const cell found = read_reference(p, limit);
    if (found.type() != TYPE_BLOCK || !series::node_of(found)) throw_error(path_at);
    block = series::node_of(found);
    return p;
  }
  // Otherwise each value is appended into the node allocated with its size.
  const int32_t n = read_count(p, limit);
  const cell values{TYPE_BLOCK, 0, block, 0};
  for (int32_t i = 0; i < n; ++i) p = decode_any(p, limit, values);
  return p;
}

const uint8_t* TavbinReader::decode_owner_reference(const uint8_t* p, const uint8_t* limit,
                                                    const cell& destination, const record_start& record) {
  const uint8_t* path_at = p;
  const cell found = read_reference(p, limit);
  const node_id context = carried_context(found);
  if (!context) throw_error(path_at);
  // The owner cell is taken from the context's self, not from the referenced value, so a word's
  // reference yields its object or function.
  cell owner = *context::self_of(context);
  // An op! made from a function! is a copy of the function's cell.
  if (record.type == TYPE_FUNCTION && found.type() == TYPE_OP) {
    owner = found;
    owner.header = TYPE_FUNCTION;
  }
  // The referenced cell's new-line flag is dropped for this record's own bits.
  owner.header = (owner.header & ~cell_flag::new_line) | record.header;
  *append(destination) = owner;
  return p;
}

const uint8_t* TavbinReader::decode_native(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                           const record_start& record) {
  const uint8_t* index_at = p;
  const uint32_t index = read_number(p, limit);
  const bool native_p = record.type == TYPE_NATIVE;
  // Natives run from 1 below natives_end(); actions from 1 through action_count. Example:
  // natives_end() answering 40 accepts native indexes 1 to 39.
  const uint32_t end = native_p ? (natives_end ? natives_end() : 1) : action_count + 1;
  if (index < 1 || index >= end) throw_error(index_at);
  const uint32_t tag = native_p ? native::native_tag : native::action_tag;
  // The cell is appended first without its spec, so in boot mode the spec lands right after it at
  // position + 1.
  const uint32_t position = count_of(destination);
  *append(destination) = cell{record.type | record.header, tag | index, 0, 0};
  // The spec: kept after the cell in boot mode, read aside otherwise.
  const uint8_t* spec_at = p;
  cell spec;
  if (codec_) {
    // A one-cell side block; the spec record must yield exactly one value there.
    cell aside{TYPE_BLOCK, 0, new_cells(1, 0), 0};
    p = decode_any(p, limit, aside);
    if (count_of(aside) != 1) throw_error(spec_at);
    spec = cell_at(aside, 0);
  } else {
    p = decode_any(p, limit, destination);
    if (static_cast<uint32_t>(count_of(destination)) < position + 2) throw_error(spec_at);
    spec = cell_at(destination, position + 1);
  }
  if (spec.type() != TYPE_BLOCK) throw_error(spec_at);
  const cell spec_block = series::make_cell(TYPE_BLOCK, series::node_of(spec));
  // The argument context is built from the spec as a stack (function-kind) context, as for a
  // function.
  const node_id arguments = context::make(spec_block, true, false, context::kind_function);
  const node_id more = new_cells(native::more_cells, native::more_cells);
  buffer_of(more)->cells()[native::more_context] = *context::cell_of(arguments);
  buffer_of(more)->cells()[native::more_arguments] = none::value;
  // The cell is rewritten with its spec node and extra cells.
  cell_at(destination, position) = cell{record.type | record.header, tag | index, series::node_of(spec), more};
  return p;
}

const uint8_t* TavbinReader::decode_op(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                       const record_start& record) {
  // The source is decoded in place, then its cell is turned into the op.
  const uint32_t position = count_of(destination);
  const uint8_t* source_at = p;
  p = decode_any(p, limit, destination);
  if (static_cast<uint32_t>(count_of(destination)) <= position) throw_error(source_at);
  const cell source = cell_at(destination, position);
  const uint8_t type = source.type();
  // Only functions, natives and actions can be sources, and only with a spec op::check_spec
  // accepts.
  if ((type != TYPE_FUNCTION && type != TYPE_NATIVE && type != TYPE_ACTION) || !op::check_spec(spec_node_of(source)))
    throw_error(source_at);
  // The fixed layout also names the source type in the op's header word.
  if (fixed_ && ((record.word >> word_bit::op_source_shift) & word_bit::type_mask) != type) throw_error(record.at);
  // A function records itself as the op's source in its extra cells.
  if (type == TYPE_FUNCTION) *function::more_cell(source, function::more_op_source) = source;
  cell& made = cell_at(destination, position);
  // The source's type byte, its op-source byte and its new-line flag are cleared. The source type
  // goes to bits 16 and up, under TYPE_OP and the record's bits. Example: a function source gives
  // TYPE_FUNCTION << 16 | TYPE_OP.
  made.header = (source.header & ~(word_type_mask | word_type_mask << op_source_shift | cell_flag::new_line)) |
                uint32_t{type} << op_source_shift | TYPE_OP | record.header;
  return p;
}

const uint8_t* TavbinReader::decode_error(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                          const record_start& record) {
  const uint8_t* code_at = p;
  const auto code = static_cast<int32_t>(read_number(p, limit));
  // A code that maps to no error id is refused.
  if (error::id_of_code(code) == error_id::count) throw_error(code_at);
  cell made = error::make_from_code(code);
  made.header |= record.header;
  *append(destination) = made;
  const node_id values = context::values_node(error::context_of(made));
  // The files field is saved before the values are truncated, and put back after the arguments.
  const cell files = buffer_of(values)->cells()[error::field::files];
  set_length(values, error::field::arg1);
  const cell block{TYPE_BLOCK, 0, values, 0};
  // The fields before arg1 come from the code; each field from arg1 up to files is read from the
  // stream.
  for (uint32_t i = error::field::arg1; i < error::field::files; ++i) p = decode_any(p, limit, block);
  set_length(values, error::field::files);
  *alloc_tail(buffer_of(values)) = files;
  return p;
}

}  // namespace tav::tavbin
