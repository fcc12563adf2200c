// function! and routine!: building functions from a spec and a body, spec validation, the
// locals collection of `function`, the routine table, and the actions of both types.
#include "datatypes/function.hpp"

#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav {

namespace {
using series::cells_of;
using series::tail_of;


// ---- Blocks through the raw series API ------------------------------------------------------

cell new_block(uint32_t capacity) { return cell{TYPE_BLOCK, 0, alloc_cells(capacity ? capacity : 1), 0}; }

// Adds one cell at the block's tail through alloc_block_tail.
void append(const cell& block, const cell& value) {
  const cell copy = value;  // the value may live in the buffer that grows
  *alloc_block_tail(block) = copy;
}

// A head index past the tail is pulled back to the tail, so later loops and copies see an empty
// range.
void clip_head(cell& block) {
  uint32_t tail = tail_of(block);
  if (block.payload1 > tail) block.payload1 = tail;
}


// A new block (index 0, the source's type) holding the cells from the head to the tail; with
// `deep` nested blocks, parens and paths are copied too.
cell copy_block(const cell& source, bool deep) {
  // clone leaves its result on the data stack; the cell is copied out and the stack slot popped,
  // which keeps the stack balanced for the caller.
  cell copy = *block::clone(source, deep, true);
  stack::pop_cells(1);
  return copy;
}

// Both the cell type and the symbol must match, so the word local does not match the refinement
// /local.
bool word_named_p(const cell& value, uint8_t type, uint32_t symbol) {
  return value.type() == type && symbol::same_p(word::symbol_of(value), symbol);
}

uint32_t local_symbol() { return word::symbol_of(words::local); }

bool local_refinement_p(const cell& value) { return word_named_p(value, TYPE_REFINEMENT, local_symbol()); }

[[gnu::cold, noreturn]] void bad_func_def(const cell& value) { fire(error_id::script_bad_func_def, value); }

// ---- Spec validation ------------------------------------------------------------------------

bool argument_word_p(uint8_t type) { return type == TYPE_WORD || type == TYPE_LIT_WORD || type == TYPE_GET_WORD; }

// Each element of a type block must be a datatype!, a typeset!, or a word whose value is one of
// the kinds type_spec_value_p admits. An unset word raises no-value. For example, [integer!
// string!] passes because both words resolve to datatypes.
void check_type_block(const cell& types) {
  for (uint32_t i = types.payload1; i < tail_of(types); ++i) {
    const cell element = cells_of(types)[i];
    if (element.type() == TYPE_DATATYPE || element.type() == TYPE_TYPESET) continue;
    if (element.type() != TYPE_WORD) fire(error_id::script_invalid_type_spec, element);
    const cell value = *context::get(element);
    if (value.type() == TYPE_UNSET) fire(error_id::script_no_value, element);
    if (!function::type_spec_value_p(value)) fire(error_id::script_invalid_type_spec, element);
  }
}

// The kinds of value the spec may hold right after a refinement: an argument word, another
// refinement, a set-word or a doc string.
bool after_refinement_ok_p(uint8_t type) {
  return argument_word_p(type) || type == TYPE_REFINEMENT || type == TYPE_SET_WORD || type == TYPE_STRING;
}

// Every argument word and refinement is compared with each one before it by resolved symbol, so
// the two form one name space: [a /a] raises dup-vars on /a.
void check_duplicates(const cell& spec, uint32_t first) {
  for (uint32_t i = first; i < tail_of(spec); ++i) {
    const cell later = cells_of(spec)[i];
    if (!argument_word_p(later.type()) && later.type() != TYPE_REFINEMENT) continue;
    uint32_t name = symbol::resolve(word::symbol_of(later));
    for (uint32_t j = first; j < i; ++j) {
      const cell& earlier = cells_of(spec)[j];
      if (!argument_word_p(earlier.type()) && earlier.type() != TYPE_REFINEMENT) continue;
      if (symbol::resolve(word::symbol_of(earlier)) == name) fire(error_id::script_dup_vars, later);
    }
  }
}

// ---- Locals collection ------------------------------------------------------------------------

struct collection {
  // result holds the words collected, in the order found; ignore starts as a copy of the spec and
  // grows with each collected word, so a name is collected once.
  cell result;
  cell ignore;
};

// Only word! entries are matched, which is why the ignore list is normalised to plain words first.
bool ignored_p(const collection& into, uint32_t symbol) {
  for (uint32_t i = 0; i < tail_of(into.ignore); ++i) {
    const cell& name = cells_of(into.ignore)[i];
    if (name.type() == TYPE_WORD && symbol::same_p(word::symbol_of(name), symbol)) return true;
  }
  return false;
}

// Any word kind is stored as a plain word; the header is replaced whole, so its flags are dropped.
void collect(collection& into, const cell& found) {
  if (ignored_p(into, word::symbol_of(found))) return;
  cell name = found;
  name.header = TYPE_WORD;
  append(into.result, name);
  append(into.ignore, name);
}

// foreach and remove-each always count; repeat counts only when with_repeat is set.
bool loop_word_p(const cell& value, bool with_repeat) {
  if (value.type() != TYPE_WORD) return false;
  uint32_t name = word::symbol_of(value);
  return symbol::same_p(name, symbols::foreach) || symbol::same_p(name, symbols::remove_each) ||
         (with_repeat && symbol::same_p(name, symbols::repeat));
}

// A block already on the cycle stack is skipped, so a block that contains itself does not loop
// forever.
void collect_body(collection& into, const cell& block) {
  node_id node = block.payload2;
  if (cycles::find(node)) return;
  cycles::guard walking(node);
  for (uint32_t i = block.payload1; i < buffer_of(node)->count(); ++i) {
    const cell value = buffer_of(node)->cells()[i];
    // Each set-word is collected. After foreach or remove-each, a following block contributes each
    // of its argument words. After any of the three loop words, a following word or set-word is
    // collected. So foreach [k v] data [...] collects k and v, and repeat i 10 collects i.
    if (value.type() == TYPE_SET_WORD) collect(into, value);
    if (loop_word_p(value, true) && i + 1 < buffer_of(node)->count()) {
      const cell next = buffer_of(node)->cells()[i + 1];
      if (next.type() == TYPE_BLOCK && loop_word_p(value, false)) {
        for (uint32_t j = next.payload1; j < tail_of(next); ++j) {
          const cell element = cells_of(next)[j];
          if (argument_word_p(element.type())) collect(into, element);
        }
      }
      if (next.type() == TYPE_WORD || next.type() == TYPE_SET_WORD) collect(into, next);
    }
    // Nested blocks and parens are walked the same way, including a loop's word block.
    if (value.type() == TYPE_BLOCK || value.type() == TYPE_PAREN) collect_body(into, value);
  }
}

// The /extern refinement as `find` would meet it first among the words of its spec, or -1.
int32_t extern_position(const cell& spec) {
  for (uint32_t i = spec.payload1; i < tail_of(spec); ++i) {
    const cell& value = cells_of(spec)[i];
    if (!any_word_p(value.type()) || !symbol::same_p(word::symbol_of(value), word::symbol_of(refinements::extern_))) continue;
    // If the first any-word named extern is not a refinement, for example a plain word extern
    // coming first, the answer is -1, even when /extern appears later.
    return value.type() == TYPE_REFINEMENT ? static_cast<int32_t>(i) : -1;
  }
  return -1;
}

// Word kinds become plain words so that ignored_p matches them; words, blocks and strings stay as
// they are. Any other value raises bad-func-extern, but only when /extern is present.
void normalise_ignore_list(const cell& ignore, bool with_extern) {
  for (uint32_t i = 0; i < tail_of(ignore); ++i) {
    cell& value = cells_of(ignore)[i];
    switch (value.type()) {
      case TYPE_SET_WORD:
      case TYPE_LIT_WORD:
      case TYPE_GET_WORD:
      case TYPE_REFINEMENT: set_type(value, TYPE_WORD); break;
      case TYPE_WORD:
      case TYPE_BLOCK:
      case TYPE_STRING: break;
      default:
        if (with_extern) fire(error_id::script_bad_func_extern, value);
    }
  }
}

// ---- Text forms -----------------------------------------------------------------------------

int32_t append_fixed(cell& buffer, const char* text, int32_t limit) {
  // The limit drops by the number of bytes appended.
  text::append_c_string(buffer, text);
  return limit - static_cast<int32_t>(std::strlen(text));
}

int32_t mold_block(node_id node, cell* buffer, const mold_options& options, int32_t limit) {
  // The node is wrapped at index 0, so the whole series is molded.
  cell block{TYPE_BLOCK, 0, node, 0};
  return actions::mold(&block, buffer, options.nested(options.indent), limit);
}

// Equality codes order two callables by their record; no other ordering exists.
int32_t order_by(uint32_t a, uint32_t b, int32_t op) {
  // The records are the more nodes, so two callables compare equal only when they share one
  // record.
  return actions::equality_only(op, a < b ? -1 : (a > b ? 1 : 0));
}

}  // namespace

namespace function {

// A pointer into the more record, whose slots are more_body, more_code and more_extra.
cell* more_cell(const cell& function, uint32_t index) { return buffer_of(more_of(function))->cells() + index; }

const cell& running_body(const cell& function) {
  const cell* more = buffer_of(more_of(function))->cells();
  // A block in the code slot, as push_system stores, is what runs; otherwise the body slot runs.
  return more[more_code].type() == TYPE_BLOCK ? more[more_code] : more[more_body];
}

cell shown_body(node_id more) {
  const cell* cells = buffer_of(more)->cells();
  const cell body = cells[more_body];
  // When both slots hold blocks, the body is the bound block that runs, so a deep copy is handed
  // out and the caller cannot change the running code. Otherwise the stored body is returned as it
  // is.
  if (cells[more_code].type() != TYPE_BLOCK || body.type() != TYPE_BLOCK) return body;
  return copy_block(body, true);
}

node_id push(const cell& spec_value, const cell& body_value, node_id context, uint32_t flags) {
  cell spec = spec_value, body = body_value;
  clip_head(spec);
  clip_head(body);
  // The function cell keeps only the spec's node, not its index, so a spec that does not start at
  // index 0 is copied to make its head the series start.
  if (spec.payload1 > 0) spec = copy_block(spec, false);
  node_id more = alloc_unset_cells(more_cells);
  // Setting the tail makes the record count exactly more_cells unset cells.
  buffer_of(more)->tail = buffer_of(more)->offset + more_cells * static_cast<uint32_t>(sizeof(cell));
  bool made_here = context == 0;
  // With no context given, a new one is made from the spec and the body is bound to it. A context
  // passed in leaves the body unbound here.
  if (made_here) context = context::make(spec, true, false, context::kind_function);
  cell* function = stack::push_cell();
  *function = cell{TYPE_FUNCTION | flags, context, spec.payload2, more};
  *context::self_of(context) = *function;
  // The deep copy keeps later changes to the source block out of the function.
  cell copy = copy_block(body, true);
  buffer_of(more)->cells()[more_body] = copy;
  if (made_here) context::bind(copy, context, false);
  return context;
}

node_id push_system(const cell& spec_value, const cell& body_value, uint32_t flags) {
  cell spec = spec_value, body = body_value;
  clip_head(spec);
  if (spec.payload1 > 0) spec = copy_block(spec, false);
  node_id more = alloc_unset_cells(more_cells);
  buffer_of(more)->tail = buffer_of(more)->offset + more_cells * static_cast<uint32_t>(sizeof(cell));
  node_id context = context::make(spec, true, false, context::kind_function);
  cell* function = stack::push_cell();
  *function = cell{TYPE_FUNCTION | flags, context, spec.payload2, more};
  *context::self_of(context) = *function;
  // The body is not copied or clipped. The same block goes into both the code and body slots and
  // is bound in place.
  buffer_of(more)->cells()[more_code] = body;
  context::bind(body, context, false);
  buffer_of(more)->cells()[more_body] = body;
  return context;
}

uint32_t validate(const cell& spec_value) {
  cell spec = spec_value;
  clip_head(spec);
  uint32_t i = spec.payload1, tail = tail_of(spec);
  uint32_t flags = 0;
  // A leading block holds attributes. Only words are allowed in it; trace and no-trace set flags,
  // and other words are passed over.
  if (i < tail && cells_of(spec)[i].type() == TYPE_BLOCK) {
    const cell attributes = cells_of(spec)[i];
    for (uint32_t k = attributes.payload1; k < tail_of(attributes); ++k) {
      const cell& attribute = cells_of(attributes)[k];
      if (attribute.type() != TYPE_WORD) bad_func_def(spec_value);
      if (symbol::same_p(word::symbol_of(attribute), symbols::trace)) flags |= flag_trace;
      if (symbol::same_p(word::symbol_of(attribute), symbols::no_trace)) flags |= flag_no_trace;
    }
    ++i;
  }
  uint32_t first = i;
  bool return_seen = false, local_seen = false;
  auto type_at = [&](uint32_t k) -> uint8_t { return k < tail ? cells_of(spec)[k].type() : 0; };
  for (; i < tail; ++i) {
    const cell value = cells_of(spec)[i];
    switch (value.type()) {
      case TYPE_WORD:
      case TYPE_LIT_WORD:
      case TYPE_GET_WORD:
        // After /local, only plain words are allowed.
        if (local_seen && value.type() != TYPE_WORD) bad_func_def(spec_value);
        // A word followed by a string and then a block is refused, so [a "doc" [integer!]] is a
        // bad definition while [a [integer!] "doc"] passes.
        if (type_at(i + 1) == TYPE_STRING && type_at(i + 2) == TYPE_BLOCK) bad_func_def(spec_value);
        // No argument may come between return: and /local.
        if (return_seen && !local_seen) bad_func_def(spec_value);
        if (type_at(i + 1) == TYPE_BLOCK) check_type_block(cells_of(spec)[++i]);
        break;
      case TYPE_STRING: break;
      case TYPE_SET_WORD:
        // The only set-word allowed is return:, at most once and before /local. It must be
        // followed by a block, and then by a refinement, a string or the end.
        if (!symbol::same_p(word::symbol_of(value), symbols::return_) || return_seen || local_seen)
          bad_func_def(spec_value);
        if (type_at(i + 1) != TYPE_BLOCK) bad_func_def(spec_value);
        if (i + 2 < tail && type_at(i + 2) != TYPE_REFINEMENT && type_at(i + 2) != TYPE_STRING)
          bad_func_def(spec_value);
        return_seen = true;
        ++i;
        break;
      case TYPE_REFINEMENT:
        // /local switches to locals. Any other refinement after return: or /local is refused.
        if (local_refinement_p(value)) {
          local_seen = true;
        } else if (return_seen || local_seen) {
          bad_func_def(spec_value);
        }
        if (i + 1 < tail && !after_refinement_ok_p(type_at(i + 1))) bad_func_def(spec_value);
        break;
      default: bad_func_def(spec_value);
    }
  }
  // The duplicate check starts after the attribute block. The returned flags are those from the
  // attributes.
  check_duplicates(spec, first);
  return flags;
}

cell collect_words(cell& spec, const cell& body) {
  // The ignore copy is taken before the spec may be cut below, so the words of /extern and the
  // existing locals are still ignored.
  collection into{new_block(8), copy_block(spec, false)};
  int32_t at = extern_position(spec);
  if (at >= 0) {
    // The words after /extern are skipped. If /local follows them, every plain word after it goes
    // into the result, to be appended again once the spec has been cut.
    uint32_t i = static_cast<uint32_t>(at) + 1;
    while (i < tail_of(spec) && cells_of(spec)[i].type() == TYPE_WORD) ++i;
    if (i < tail_of(spec) && local_refinement_p(cells_of(spec)[i])) {
      for (; i < tail_of(spec); ++i)
        if (cells_of(spec)[i].type() == TYPE_WORD) append(into.result, cells_of(spec)[i]);
    }
    // The spec's shared buffer is cut at /extern, so /extern and everything after it leave the
    // spec in place.
    series_buffer* buffer = buffer_of(spec.payload2);
    buffer->tail = buffer->offset + static_cast<uint32_t>(at) * static_cast<uint32_t>(sizeof(cell));
  }
  normalise_ignore_list(into.ignore, at >= 0);
  collect_body(into, body);
  // With nothing collected, the spec is left as it is, apart from any cut at /extern.
  if (tail_of(into.result) == 0) return into.result;
  // /local is appended only when the spec has none.
  if (count_locals(spec.payload2, spec.payload1, true) == -1) append(spec, refinements::local);
  series_buffer* result = buffer_of(into.result.payload2);
  // The first collected word named local is removed from the result, so it is not added to the
  // spec beside the /local refinement.
  for (uint32_t i = 0; i < result->count(); ++i) {
    if (!symbol::same_p(word::symbol_of(result->cells()[i]), local_symbol())) continue;
    std::memmove(result->cells() + i, result->cells() + i + 1, (result->count() - i - 1) * sizeof(cell));
    result->tail -= sizeof(cell);
    break;
  }
  // For example, spec [a] with body [b: 1 foreach [k] x []] becomes [a /local b k].
  for (uint32_t i = 0; i < tail_of(into.result); ++i) append(spec, cells_of(into.result)[i]);
  return into.result;
}

// The count includes /local itself plus every plain word after it, even words after later
// refinements: [a /local b c] gives 3. Without /local, the answer is -1 when ask is set and 0
// otherwise.
int32_t count_locals(node_id spec, uint32_t start, bool ask) {
  series_buffer* buffer = buffer_of(spec);
  for (uint32_t i = start; i < buffer->count(); ++i) {
    if (!local_refinement_p(buffer->cells()[i])) continue;
    int32_t count = 1;
    for (uint32_t k = i + 1; k < buffer->count(); ++k)
      if (buffer->cells()[k].type() == TYPE_WORD) ++count;
    return count;
  }
  return ask ? -1 : 0;
}

cell copy_deep(const cell& block) { return copy_block(block, true); }

void init_locals(int32_t n) {
  // The first slot, counted for /local itself, gets false and the rest get none: n = 3 pushes
  // false, none, none. An n of 0 or less still pushes the false.
  logic::push(false);
  for (int32_t i = 1; i < n; ++i) none::push();
}

bool type_spec_value_p(const cell& value) {
  return value.type() == TYPE_DATATYPE || value.type() == TYPE_TYPESET || value.type() == TYPE_WORD;
}


cell* make(cell*, cell* spec, int32_t) {
  // The spec must be a block holding at least two values from its head, a spec block then a body
  // block. validate runs first, so a bad spec fails before anything is allocated.
  cell value = *spec;
  if (value.type() != TYPE_BLOCK) bad_func_def(value);
  clip_head(value);
  if (tail_of(value) - value.payload1 < 2) bad_func_def(value);
  const cell function_spec = cells_of(value)[value.payload1];
  const cell body = cells_of(value)[value.payload1 + 1];
  if (function_spec.type() != TYPE_BLOCK || body.type() != TYPE_BLOCK) bad_func_def(value);
  uint32_t flags = validate(function_spec);
  // A context of 0 makes push build a new context and bind the body to it.
  push(function_spec, body, 0, flags);
  return stack::top() - 1;
}

cell* reflect(cell* value, int32_t field) {
  // field carries a symbol id.
  auto name = static_cast<uint32_t>(field);
  cell answer;
  if (symbol::same_p(name, symbols::spec)) {
    // The spec answer shares the function's spec node at index 0; it is not a copy.
    answer = cell{TYPE_BLOCK, 0, spec_of(*value), 0};
  } else if (symbol::same_p(name, symbols::body)) {
    answer = shown_body(more_of(*value));
  } else if (symbol::same_p(name, symbols::words)) {
    node_id context = context_of(*value);
    // Each context word becomes a plain word bound to the function's context through payload1. Any
    // other field raises not-done.
    answer = new_block(context::word_count(context));
    for (uint32_t i = 0; i < context::word_count(context); ++i) {
      cell word = *context::word_at(context, i);
      word.header = TYPE_WORD;
      word.payload1 = context;
      append(answer, word);
    }
  } else {
    fire(error_id::internal_not_done);
  }
  return stack::set_last(answer);
}

int32_t form(cell*, cell* buffer, cell*, int32_t limit) { return append_fixed(*buffer, "?function?", limit); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  const cell function = *value;
  limit = append_fixed(*buffer, "func ", limit);
  limit = mold_block(spec_of(function), buffer, options, limit);
  // A body that is not a block molds as none.
  cell body = *more_cell(function, more_body);
  if (body.type() != TYPE_BLOCK) return append_fixed(*buffer, " none", limit);
  return actions::mold(&body, buffer, options.nested(options.indent), limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  // Different types are not comparable; otherwise the more records decide.
  if (value2->type() != value1->type()) return actions::not_comparable;
  return order_by(more_of(*value1), more_of(*value2), op);
}

void init() {
  datatype::register_type(TYPE_FUNCTION, datatype::actions_row{
      .make = &make, .reflect = &reflect, .form = &form, .mold = &mold, .compare = &compare});
}

}  // namespace function

namespace routine {

namespace {

// Entries are stored from index 1, so an index of 0 means no code and code_at answers null for it.
code codes[code_capacity + 1] = {};
uint32_t code_count = 0;
// Starts as none and is set by call just before each routine entry runs.
cell running_routine{TYPE_NONE, 0, 0, 0};

[[gnu::cold, noreturn]] void expect_arg(const cell& name, uint8_t type, const cell& argument) {
  cell datatype;
  // The datatype cell describes the argument's actual type.
  datatype::make_at(datatype, type);
  fire(error_id::script_expect_arg, name, datatype, argument);
}

// The check of one argument against the first word of its type block.
void check_argument(const cell& name, const cell& argument_word, const cell& types, const cell& value) {
  // An empty type block admits anything.
  if (tail_of(types) <= types.payload1) return;
  const cell first = cells_of(types)[types.payload1];
  if (first.type() != TYPE_WORD) fire(error_id::script_invalid_type_spec, first);
  // Only the first element is consulted: [integer! float!] admits only integers. any-type! admits
  // every value. Otherwise the word's value must be a typeset! containing the type or a datatype!
  // naming it.
  if (symbol::same_p(word::symbol_of(first), symbols::any_type_type)) return;
  const cell kind = *context::get(first);
  bool admitted = kind.type() == TYPE_TYPESET ? typeset::has_type(kind, value.type())
                                             : kind.type() == TYPE_DATATYPE && kind.payload1 == value.type();
  if (!admitted) expect_arg(name, value.type(), argument_word);
}

}  // namespace

uint32_t register_code(code entry) {
  // Indexes are given out from 1 with a pre-increment, and a full table raises not-done.
  if (code_count == code_capacity) fire(error_id::internal_not_done);
  codes[++code_count] = entry;
  return code_count;
}

// Index 0 and indexes past the registered count give null.
code code_at(uint32_t index) { return index >= 1 && index <= code_count ? codes[index] : nullptr; }

const cell& running() { return running_routine; }

cell* push(const cell& spec_value, const cell* body, uint32_t code_index, int32_t return_type, bool cell_addresses) {
  // Unlike function::push, the spec is neither clipped nor copied, and the context is made from it
  // whole.
  cell spec = spec_value;
  node_id more = alloc_unset_cells(function::more_cells);
  buffer_of(more)->tail = buffer_of(more)->offset + function::more_cells * static_cast<uint32_t>(sizeof(cell));
  node_id context = context::make(spec, true, false, context::kind_function);
  series_buffer* cells = buffer_of(more);
  // A missing body is stored as none. The code index and the return type are kept as integer!
  // cells in the code and extra slots.
  cells->cells()[function::more_body] = body ? *body : none::value;
  cells->cells()[function::more_code] = scalar::integer(static_cast<int32_t>(code_index));
  cells->cells()[function::more_extra] = scalar::integer(return_type);
  // With cell_addresses, the flag makes call pass the argument cells straight to the entry, with
  // no type checks and no conversion of the result.
  uint32_t header = TYPE_ROUTINE | (cell_addresses ? cell_flag::routine : 0);
  cell* routine = stack::push_cell();
  *routine = cell{header, context, spec.payload2, more};
  set_arity(*routine);
  return routine;
}

void set_arity(cell& routine) {
  series_buffer* spec = buffer_of(function::spec_of(routine));
  uint32_t count = 0;
  // Every plain word in the spec counts, including words after refinements, and the total is
  // capped at 31.
  for (uint32_t i = 0; i < spec->count(); ++i)
    if (spec->cells()[i].type() == TYPE_WORD) ++count;
  if (count > 31) count = 31;
  routine.header = (routine.header & ~arity_mask) | (count << arity_shift);
}

void call(const cell& routine_value, const cell& name_value) {
  const cell routine = routine_value, name = name_value;
  cell* arguments = stack::arguments();
  const cell code_cell = *function::more_cell(routine, function::more_code);
  code entry = code_at(static_cast<uint32_t>(scalar::integer_value(code_cell)));
  if (!entry) fire(error_id::internal_not_done);
  // Shared routine code reads this before it calls anything that could run another routine.
  running_routine = routine;
  // A flagged routine runs its entry on the raw argument cells and returns at once.
  if (routine.header & cell_flag::routine) {
    entry(arguments);
    return;
  }
  // The arguments and their type blocks, up to the first refinement or set-word.
  series_buffer* spec = buffer_of(function::spec_of(routine));
  int32_t positions[32];
  uint32_t count = 0;
  // At most 32 argument words before the first refinement or set-word are recorded; words,
  // lit-words and get-words count.
  for (uint32_t i = 0; i < spec->count() && count < 32; ++i) {
    uint8_t type = spec->cells()[i].type();
    if (type == TYPE_REFINEMENT || type == TYPE_SET_WORD) break;
    if (argument_word_p(type)) positions[count++] = static_cast<int32_t>(i);
  }
  // Arguments are checked from last to first, and only those followed by a type block are checked.
  // Since the check raises, the last bad argument is the one reported.
  for (uint32_t k = count; k-- > 0;) {
    auto at = static_cast<uint32_t>(positions[k]);
    if (at + 1 >= spec->count() || spec->cells()[at + 1].type() != TYPE_BLOCK) continue;
    const cell argument_word = spec->cells()[at], types = spec->cells()[at + 1];
    check_argument(name, argument_word, types, arguments[k]);
  }
  answer result = entry(arguments);
  int32_t return_type = scalar::integer_value(*function::more_cell(routine, function::more_extra));
  // A logic!, integer! or float! return type converts the entry's answer into argument slot 0. Any
  // other code leaves that slot as the entry left it.
  switch (return_type) {
    case TYPE_LOGIC: *arguments = logic::value_of(result.word != 0); break;
    case TYPE_INTEGER: *arguments = scalar::integer(result.word); break;
    case TYPE_FLOAT: *arguments = scalar::float_cell(result.real); break;
    default: break;
  }
}

int32_t form(cell*, cell* buffer, cell*, int32_t limit) { return append_fixed(*buffer, "?routine?", limit); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  const cell routine = *value;
  limit = append_fixed(*buffer, "routine ", limit);
  limit = mold_block(function::spec_of(routine), buffer, options, limit);
  cell body = *function::more_cell(routine, function::more_body);
  // A body that is not a block gets a space and is then molded anyway, giving text such as routine
  // [a] none.
  if (body.type() != TYPE_BLOCK) limit = append_fixed(*buffer, " ", limit);
  return actions::mold(&body, buffer, options.nested(options.indent), limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != value1->type()) return actions::not_comparable;
  // Routines are compared by their more records, as functions are.
  return order_by(function::more_of(*value1), function::more_of(*value2), op);
}

void init() {
  // make is unsupported, so routines come only from routine::push.
  datatype::register_type(TYPE_ROUTINE, datatype::actions_row{
      .make = unsupported, .form = &form, .mold = &mold, .compare = &compare});
}

}  // namespace routine

}  // namespace tav
