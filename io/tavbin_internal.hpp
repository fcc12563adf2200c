// TAVBIN internals: the reader object, one per decode, holding what its routines share during
// that call (input bounds, symbol table, depth); the writer's reference state; the bytes and
// bits both layouts use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/bitset.hpp"
#include "datatypes/function.hpp"
#include "datatypes/map.hpp"
#include "datatypes/native.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/types.hpp"
#include "io/tavbin.hpp"
#include "runtime/cell.hpp"
#include "runtime/errors.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"

namespace tav::tavbin {

inline cell* append(const cell& block) { return alloc_block_tail(block); }
// Cell `index` of the block counted from its buffer's offset; valid until the next allocation.
inline cell& cell_at(const cell& block, uint32_t index) { return series::buffer(block)->cells()[index]; }
using series::count_of;

// The spec block of a function!, native!, action! or op!.
inline node_id spec_node_of(const cell& callable) {
  switch (callable.type()) {
    case TYPE_FUNCTION: return function::spec_of(callable);
    case TYPE_OP: return op::spec_of(callable);
    default: return native::spec_of(callable);
  }
}

// The node of a series, map or bitset: what the values that share it have in common.
inline node_id shared_node_of(const cell& value) {
  switch (value.type()) {
    case TYPE_MAP: return map::block_of(value);
    case TYPE_BITSET: return bitset::node_of(value);
    default: return series::node_of(value);
  }
}

inline bool registered_p(uint32_t id) { return id < type_table_size && datatype::type_name(id).name; }

// Types whose records carry their binding or code: words, contexts, objects, functions,
// natives, actions, ops and errors.
inline bool bound_type_p(uint8_t type) {
  return type == TYPE_CONTEXT || (type >= TYPE_WORD && type <= TYPE_REFINEMENT) ||
         (type >= TYPE_NATIVE && type <= TYPE_FUNCTION) || type == TYPE_OBJECT || type == TYPE_ERROR;
}

// Types with no record at all.
inline bool no_codec_p(uint8_t type) {
  return type == TYPE_ROUTINE || type == TYPE_TRIPLE || type == TYPE_HANDLE || type == TYPE_PORT ||
         type == TYPE_EVENT;
}

// A vector's element type and width: integers and characters of 1, 2 or 4 bytes, floats and
// percents of 4 or 8.
inline bool vector_kind_p(uint32_t element, uint32_t unit_code) {
  if (element == TYPE_INTEGER || element == TYPE_CHAR) return unit_code <= 2;
  if (element == TYPE_FLOAT || element == TYPE_PERCENT) return unit_code == 2 || unit_code == 3;
  return false;
}

[[noreturn, gnu::cold]] inline void not_done() { fire(error_id::internal_not_done); }

// Values a record may carry only when mold can write them back as text that loads: a code
// point of Unicode, a date of a real month and day.
inline bool char_fits_p(uint32_t code) { return code <= 0x10FFFF; }
inline bool tuple_length_fits_p(uint32_t n) { return n >= 1 && n <= tuple::max_length; }
bool date_fits_p(uint32_t packed);

// Record framing bytes of the compact layout.
namespace byte {
inline constexpr uint8_t new_line = 0xC0;
inline constexpr uint8_t reference = 0xC1;
inline constexpr uint8_t logic_true = 0xC2;
inline constexpr uint8_t logic_false = 0xC3;
inline constexpr uint8_t global_definition = 0xC4;
inline constexpr uint8_t bare_reference = 0xFF;
inline constexpr uint8_t small_integer = 0x80;  // 0x80 + n for integers 0-63
inline constexpr uint8_t compact_form = 0x40;   // flag bit of a header byte
inline constexpr uint8_t type_mask = 0x3F;
inline constexpr uint8_t long_type = 63;  // the type id follows as a varint
}  // namespace byte

// Flags byte of a compact context record; the fixed layout keeps them in the header word.
namespace context_flag {
inline constexpr uint32_t kind_mask = 3;
inline constexpr uint32_t stack = 4;
inline constexpr uint32_t object = 8;
inline constexpr uint32_t values = 0x10;
}  // namespace context_flag

// Header-word bits of the fixed-width layout.
namespace word_bit {
inline constexpr uint32_t type_mask = 0xFF;
inline constexpr uint8_t padding = 0;     // a type id of 0: the word is skipped
inline constexpr uint8_t reference = 255;  // the type id of a reference record
inline constexpr uint32_t unit_shift = 8;  // strings, binaries, vectors: unit size; tuples: length
inline constexpr uint32_t op_source_shift = 16;
inline constexpr uint32_t referenced = 1u << 19;
inline constexpr uint32_t money_negative = 1u << 22;
inline constexpr uint32_t bitset_complement = 1u << 23;
inline constexpr uint32_t handlers = 1u << 24;
inline constexpr uint32_t global = 1u << 25;  // words: global (codec mode) or a definition (boot mode)
inline constexpr uint32_t context_kind_shift = 26;
inline constexpr uint32_t context_object = 1u << 28;
inline constexpr uint32_t context_stack = 1u << 29;
inline constexpr uint32_t context_values = 1u << 30;
inline constexpr uint32_t new_line = 1u << 31;
// The context position of a global word in boot mode.
inline constexpr uint32_t global_position = 0xFFFFFFFF;
}  // namespace word_bit

// Nesting deeper than this (a stream of nested blocks, or a block that holds itself), or than
// 32 MB of machine stack below the call that began the walk, raises internal/stack-overflow.
// The stack budget keeps a deep error unwinding within what the sanitizers follow.
inline constexpr uint32_t max_depth = 100000;
inline constexpr size_t stack_budget = size_t{32} << 20;

// What the raising of the error and its unwinding need below the deepest level.
inline constexpr size_t stack_margin = size_t{4} << 20;

class nesting {
 public:
  nesting() : entry_(static_cast<const char*>(__builtin_frame_address(0))), floor_(stack_floor()) {}
  // One more level; raises internal/stack-overflow past either limit.
  void enter();
  void leave() { --depth_; }

 private:
  // On the runtime thread, the lowest frame address its stack leaves room below; 0 elsewhere.
  static uintptr_t stack_floor();

  const char* entry_;
  uintptr_t floor_;
  uint32_t depth_ = 0;
};

// What a shared series or context may be written as a reference to: a value of the same
// share class (a block-family record may also name a callable, whose cell holds its spec).
enum class share : uint8_t { none, cells, hash, map, text, bytes, vector, bitset, image, context };
share share_of(uint8_t type);

// Deepest reference path a stream may hold.
inline constexpr uint32_t max_path_depth = 65536;

// The writer's reference state: the current index of the value being written among its
// container's children, the open containers, and where every key was met (a series node, or
// the context node of a word, object, function or error). Each place a value is written at
// keeps one link to the place of its container, so a path costs memory only once, and is
// spelled out from the links when a reference needs it. Node ids never move and the writer
// allocates no value, so the table needs no collector callback. Kept between encodes and
// emptied at the start and end of each; oversized buffers shrink.
class reference_paths {
 public:
  struct entry {
    uint32_t place;  // where the key's value was written, counted from 1
    share kind;
  };
  void reset();
  const entry* find(node_id key) const {
    auto found = keys_.find(key);
    return found == keys_.end() ? nullptr : &found->second;
  }
  // Records where the key's value stands: under the open containers, at the current index.
  // A path deeper than a reader accepts is not recorded, so the value is written in full
  // wherever met.
  void record(node_id key, share kind);
  // The value's children start at index 0.
  void enter();
  void leave() {
    current_ = open_.back().saved_current;
    open_.pop_back();
    recorded_ = 0;
  }
  void advance() {
    ++current_;
    recorded_ = 0;
  }
  void step_back() { --current_; }
  // The indexes from the root down to the place; valid until the next call.
  const std::vector<uint32_t>& path_of(uint32_t place);

 private:
  struct place_link {
    uint32_t parent;  // the container's place, 0 for the root
    uint32_t index;
  };
  struct open_container {
    uint32_t saved_current;
    uint32_t place;
  };
  uint32_t new_place();

  static constexpr size_t stack_room = 1024;
  static constexpr size_t places_room = 8192;
  uint32_t current_ = 0;
  // The place the last record made, while the value it names has not been entered or passed.
  uint32_t recorded_ = 0;
  std::vector<open_container> open_;
  std::vector<place_link> places_;
  std::vector<uint32_t> path_;
  std::unordered_map<node_id, entry> keys_;
};

// The children of one value being written, left however the writing of them ends.
class path_level {
 public:
  explicit path_level(reference_paths& paths) : paths_(paths) { paths_.enter(); }
  ~path_level() { paths_.leave(); }
  path_level(const path_level&) = delete;
  path_level& operator=(const path_level&) = delete;

 private:
  reference_paths& paths_;
};

class TavbinReader {
 public:
  // Error offsets count from `input`, plus `input_offset` bytes it lies into the stream (a
  // decompressed payload is counted as if it stood after the 8-byte header). `base` is the
  // number of cells the destination held before the decode: boot-mode words name the values
  // after them by position.
  // `fixed` names the layout of the stream: fixed-width, else compact.
  TavbinReader(const uint8_t* input, size_t input_offset, bool codec, bool fixed, uint32_t base = 0);

  // The counts, symbol table and records of a stream, from just after the flags byte to
  // `end`; every top-level value goes to the block `destination`.
  void decode_records(const uint8_t* payload, const uint8_t* end, const cell& destination, bool symbols);
  // One record at p of the compact layout, appended to the block `destination`; answers the
  // position after it.
  const uint8_t* decode_value_compact(const uint8_t* p, const uint8_t* limit, const cell& destination);
  // The same for the fixed-width layout.
  const uint8_t* decode_value_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination);

  [[noreturn, gnu::cold]] void throw_error(const uint8_t* at) const;

  uint8_t read_byte(const uint8_t*& p, const uint8_t* limit) const {
    if (p >= limit) [[unlikely]] throw_error(p);
    return *p++;
  }
  uint32_t read_uint(const uint8_t*& p, const uint8_t* limit) const;
  int32_t read_sint(const uint8_t*& p, const uint8_t* limit) const {
    uint32_t v = read_uint(p, limit);
    return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
  }
  // A count, size, head index or offset of the layout being read (an unsigned varint, or a
  // word) that must not be negative as a signed 32-bit number; an error where it starts.
  int32_t read_size(const uint8_t*& p, const uint8_t* limit) const;
  // The count of what follows (records, or a context's symbol indexes): a size that the bytes
  // left can hold, each taking at least `number_size()`; an error where it starts.
  int32_t read_count(const uint8_t*& p, const uint8_t* limit) const;
  // The fewest bytes a number or a record takes: a word in the fixed layout, else a byte.
  size_t number_size() const { return fixed_ ? 4 : 1; }
  uint32_t read_u32(const uint8_t*& p, const uint8_t* limit) const;
  // The bits of a double in two words: the fixed layout writes the high word first, the
  // compact one the low word.
  uint64_t read_u64(const uint8_t*& p, const uint8_t* limit) const {
    const uint32_t first = read_u32(p, limit), second = read_u32(p, limit);
    return fixed_ ? uint64_t{first} << 32 | second : uint64_t{second} << 32 | first;
  }
  // n bytes as they stand; an error where they start when fewer are left.
  void read_bytes(const uint8_t*& p, const uint8_t* limit, uint8_t* bytes, size_t n) const {
    if (static_cast<size_t>(limit - p) < n) throw_error(p);
    std::memcpy(bytes, p, n);
    p += n;
  }
  // The same word by word, an error where the first word short of bytes starts.
  void read_words(const uint8_t*& p, const uint8_t* limit, uint8_t* bytes, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) read_bytes(p, limit, bytes + 4 * i, 4);
  }
  // A number of the layout being read: a word of the fixed layout, else an unsigned varint.
  uint32_t read_number(const uint8_t*& p, const uint8_t* limit) const {
    return fixed_ ? read_u32(p, limit) : read_uint(p, limit);
  }
  uint32_t read_symbol(const uint8_t*& p, const uint8_t* limit);
  // The table index of the symbol read, whose entry is interned by then.
  uint32_t read_symbol_index(const uint8_t*& p, const uint8_t* limit);
  // The global word of table entry `index` (interned), its slot looked up once per decode.
  cell global_word_of(uint32_t index);
  // The symbol of table entry `index`, interned; an error at `at` when its offset is outside
  // the strings.
  uint32_t symbol_at(uint32_t index, const uint8_t* at);
  // A reference path: its depth and indexes, followed from the start of the destination of
  // the decode. Answers a copy of the cell it names.
  cell read_path(const uint8_t*& p, const uint8_t* limit);
  // A reference of the layout being read: in the fixed one the word 255 comes before the path.
  cell read_reference(const uint8_t*& p, const uint8_t* limit);

 private:
  // What the head of a record tells: its type, the short-form flag of the compact layout or
  // the whole header word of the fixed one, whether it is a reference, its new-line flag.
  struct record_start {
    uint8_t type;
    bool flag;
    bool reference;
    uint32_t header;  // the new-line flag
    const uint8_t* at;
    uint32_t word = 0;  // the whole header word of a fixed-width record
  };
  // The symbol table after the counts; answers the position after it.
  const uint8_t* read_symbol_table(const uint8_t* p, const uint8_t* end);
  // One record of either layout, inside a record being read.
  const uint8_t* decode_any(const uint8_t* p, const uint8_t* limit, const cell& destination) {
    return fixed_ ? decode_value_fixed(p, limit, destination) : decode_value_compact(p, limit, destination);
  }
  // The record after its head, in either layout.
  const uint8_t* decode_record(const uint8_t* p, const uint8_t* limit, const cell& destination,
                               const record_start& record);
  // A signed number of the layout being read: a zigzag varint, or a word.
  int32_t read_integer(const uint8_t*& p, const uint8_t* limit) const {
    return fixed_ ? static_cast<int32_t>(read_u32(p, limit)) : read_sint(p, limit);
  }

  // A value without children: those alike in both layouts but for the form of their numbers,
  // then the payload rules of each layout.
  const uint8_t* decode_scalar(const uint8_t* p, const uint8_t* limit, const cell& destination,
                               const record_start& record);
  // Each fills `made`, which holds the record's type and new-line flag.
  const uint8_t* decode_scalar_compact(const uint8_t* p, const uint8_t* limit, cell& made, bool flag,
                                       const uint8_t* at);
  const uint8_t* decode_scalar_fixed(const uint8_t* p, const uint8_t* limit, cell& made, uint32_t word,
                                     const uint8_t* at);
  // A byte-run series or an image after its head index.
  const uint8_t* decode_series_compact(const uint8_t* p, const uint8_t* limit, const cell& destination, int32_t head,
                                       const record_start& record);
  const uint8_t* decode_series_fixed(const uint8_t* p, const uint8_t* limit, const cell& destination, int32_t head,
                                     const record_start& record);
  // A block-family series, hash or map after its head index: its count and values.
  const uint8_t* decode_cells(const uint8_t* p, const uint8_t* limit, const cell& destination, uint8_t type,
                              int32_t head, uint32_t header);
  const uint8_t* decode_series_reference(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                         uint8_t type, int32_t head, uint32_t header);
  // A byte run of `n` units of 1 << `unit_code` bytes into a new series: a bitset's bytes
  // complemented when `complement`. More units than the bytes left is an error at `count_at`.
  node_id read_run(const uint8_t*& p, const uint8_t* limit, uint8_t type, uint32_t n, uint32_t unit_code,
                   bool complement, const uint8_t* count_at) const;
  // Past the zero bytes after a byte run, to the next multiple of 4 bytes of the stream.
  const uint8_t* align(const uint8_t* p, const uint8_t* limit) const;
  // An image's pixels after its width and height (read from `at`): a new bitmap filled from
  // the ARGB bytes, 0 when a side is 0. Sides above 65535, more than 2^28 pixels or fewer
  // bytes than the pixels need are an error at `at`.
  node_id decode_pixels(const uint8_t*& p, const uint8_t* limit, uint32_t width, uint32_t height,
                        const uint8_t* at) const;

  // Words, contexts, objects, functions, natives, actions, ops and errors.
  const uint8_t* decode_bound(const uint8_t* p, const uint8_t* limit, const cell& destination,
                              const record_start& record);
  // A word in codec mode: global, bound to a context read before, or followed by its owner.
  const uint8_t* decode_word(const uint8_t* p, const uint8_t* limit, const cell& destination,
                             const record_start& record);
  // The object or function after a word, whose context the word at `position` gets.
  const uint8_t* decode_inline_owner(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                     uint32_t position);
  // Boot-mode words name their context by its position among the values read.
  const uint8_t* decode_word_boot(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                  const record_start& record);
  // The context carried by the value at position `at` after the cells held before the decode;
  // an error at `at_at` when there is none.
  node_id boot_context_at(uint32_t at, const uint8_t* at_at) const;
  // A word's index in that context: as read, or looked up by its spelling when -1.
  int32_t boot_word_index(node_id context, uint32_t symbol, int32_t index) const;
  // A boot-mode global definition, which only the compact layout has a prefix byte for.
  const uint8_t* decode_global_definition(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                          uint8_t type, bool flag, uint32_t header, const uint8_t* at);
  // The record after a word that a boot-mode definition sets it to.
  const uint8_t* finish_global_definition(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                          const uint8_t* at);
  // A context record standing as a value.
  const uint8_t* decode_context(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                const record_start& record);
  // The flags (as the compact flags byte) and word count of a context record whose head is
  // `word` at `at` (the fixed layout keeps the flags there). Answers where the flags are.
  const uint8_t* read_context_numbers(const uint8_t*& p, const uint8_t* limit, uint32_t word, const uint8_t* at,
                                      uint32_t& flags, int32_t& count);
  // A function's spec or body: a block record or a reference to one.
  const uint8_t* decode_code_block(const uint8_t* p, const uint8_t* limit, node_id& block);
  // The head of such a record; answers whether it is a reference.
  bool read_block_head(const uint8_t*& p, const uint8_t* limit);
  // What an object or function record holds before its context's words: the class id and
  // handler numbers of an object, the argument-block and body sizes of a function, the context's flags
  // (as the compact flags byte) and word count.
  struct owner_numbers {
    bool function;
    bool handlers;
    uint32_t class_id = 0;
    uint32_t handler[2] = {0, 0};
    uint32_t sizes[2] = {0, 0};
    uint32_t flags = 0;
    int32_t count = 0;
    const uint8_t* numbers_at = nullptr;
    const uint8_t* flags_at = nullptr;
  };
  // An object or function body after the head `owner` of its record. The owner is appended to
  // `destination` when there is one; the cell at `word_at` of `word_block` (when given) gets
  // its context.
  const uint8_t* decode_owner(const uint8_t* p, const uint8_t* limit, const cell* destination,
                              const record_start& owner, const cell* word_block, uint32_t word_at);
  // The head of the context record inside an owner: its flags (as the compact flags byte) and
  // word count. Answers where the flags are.
  const uint8_t* read_context_head(const uint8_t*& p, const uint8_t* limit, uint32_t& flags, int32_t& count);
  // The rest of an object or function of either layout: its context and, for a function, its
  // spec and body.
  const uint8_t* build_owner(const uint8_t* p, const uint8_t* limit, const cell* destination,
                             const owner_numbers& numbers, uint32_t header, const cell* word_block, uint32_t word_at);
  // The context of a context record standing as a value, after its flags and count.
  const uint8_t* build_context(const uint8_t* p, const uint8_t* limit, const cell& destination, uint32_t flags,
                               int32_t count, const uint8_t* flags_at);
  // The words of a context record, then its values unless it is a stack context.
  const uint8_t* decode_context_values(const uint8_t* p, const uint8_t* limit, node_id context, uint32_t flags,
                                       int32_t count);
  const uint8_t* decode_owner_reference(const uint8_t* p, const uint8_t* limit, const cell& destination,
                                        const record_start& record);
  const uint8_t* decode_native(const uint8_t* p, const uint8_t* limit, const cell& destination,
                               const record_start& record);
  const uint8_t* decode_op(const uint8_t* p, const uint8_t* limit, const cell& destination,
                           const record_start& record);
  const uint8_t* decode_error(const uint8_t* p, const uint8_t* limit, const cell& destination,
                              const record_start& record);
  // The context a cell carries (object, error, function, op of a function, bound word), or 0.
  node_id carried_context(const cell& value) const;

  const uint8_t* input_;
  size_t input_offset_;
  bool codec_;
  uint32_t base_;
  // The destination of the decode, where reference paths start.
  cell root_{};
  nesting nesting_;
  bool fixed_;
  // The compact symbol table: N offsets (32-bit words), then S bytes of NUL-ended spellings.
  uint32_t symbol_count_ = 0;
  uint32_t strings_size_ = 0;
  const uint8_t* offsets_ = nullptr;
  const uint8_t* strings_ = nullptr;
  // Symbol ids of the table's entries, interned on first use (0 until then).
  std::vector<uint32_t> symbols_;
  // Global slots of the table's entries plus one, found on first use (0 until then).
  std::vector<uint32_t> global_slots_;
};

}  // namespace tav::tavbin
