// map!: key normalisation, live and deleted pairs, the actions, extend and the foreach step,
// and the text forms.
#include "datatypes/map.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "datatypes/runtime_words.hpp"
#include "runtime/series.hpp"

namespace tav::map {
namespace {

using scalar_support::datatype_of;

// The map's block seen as a block! cell at index 0, so block functions can append to it.
inline cell block_cell(const cell& map) { return cell{TYPE_BLOCK, 0, block_of(map), 0}; }
inline cell* cells_of(const cell& map) { return buffer_of(block_of(map))->cells(); }
inline uint32_t cell_count(const cell& map) { return buffer_of(block_of(map))->count(); }
// Keys and values alternate in the block, and a pair counts as live while the value cell after its
// key has a nonzero header.
inline bool live_p(const cell* key) { return key[1].header != 0; }

// Covers the type codes from word! through get-word!.
bool plain_word_type_p(uint8_t type) { return type >= TYPE_WORD && type <= TYPE_GET_WORD; }

bool copied_key_p(uint8_t type) {
  return series::any_string_p(type) || type == TYPE_BINARY;
}

int32_t lookup_op(bool case_sensitive, bool same) {
  // same takes precedence over case sensitivity; otherwise strict_equal is the case-sensitive
  // lookup and equal the case-insensitive one.
  return same ? actions::op::same : case_sensitive ? actions::op::strict_equal : actions::op::equal;
}

// Series keys become copies so that later changes of the caller's series do not reach the map.
void preprocess_key(cell& key, const cell* path) {
  uint8_t type = key.type();
  if (plain_word_type_p(type)) {
    // Words of these kinds are stored as set-words; find and words reflection turn them back into
    // words.
    set_type(key, TYPE_SET_WORD);
    return;
  }
  // An invalid key type raises script/invalid-path, naming the path when there is one and the key
  // otherwise.
  if (!valid_key_type_p(type)) fire(error_id::script_invalid_path, path ? *path : key, datatype_of(type));
  if (!copied_key_p(type)) return;
  cell source = key, copied;
  actions::copy(&source, &copied, nullptr, false, nullptr);
  // The stored copy drops the new-line flag, so molding is not affected by where the caller's key
  // stood.
  clear_new_line(copied);
  key = copied;
}

void preprocess_hook(cell& key) { preprocess_key(key, nullptr); }

// The stored key cell equal to `key` under `op`, deleted or live, or null.
cell* lookup(const cell& map, const cell& key, int32_t op) { return hashtable::find_map(table_of(map), key, op); }

cell* live_value(const cell& map, const cell& key, int32_t op) {
  cell* found = lookup(map, key, op);
  // A deleted pair is found by lookup but answered as null here.
  return found && live_p(found) ? found + 1 : nullptr;
}

// A normalised new key appended with an unset value, and indexed: the key's position.
uint32_t add_key(const cell& map, const cell& key) {
  cell pairs = block_cell(map);
  // The key and an unset value are appended as a pair. The position is taken after the second
  // append and is one less than the value's.
  block::append_cell(pairs, key);
  cell* added = block::append_cell(pairs, unset::value);
  const auto position = static_cast<uint32_t>(added - cells_of(map)) - 1;
  // The table gets the key cell's address from the buffer as it stands after both appends, since
  // appending may move it.
  hashtable::put(table_of(map), cells_of(map) + position);
  return position;
}

// The position of a stored key, its pair revived when it was removed.
uint32_t revive(const cell& map, const cell* found) {
  // A deleted pair is counted again in the table's record; the caller then writes its value cell.
  if (!live_p(found)) ++hashtable::record_of(table_of(map)).count;
  return static_cast<uint32_t>(found - cells_of(map));
}

// Stores a value under a key: a new key is normalised (the path names it in errors) and appended
// with an unset value first; a deleted pair is revived. Answers the value cell in the block.
cell* set_value(const cell& map_given, const cell& key_given, const cell& value_given, int32_t op, const cell* path) {
  // map and value are copied to locals first, in case they point into storage that the appends
  // below can move.
  const cell map = map_given, value = value_given;
  cell* found = lookup(map, key_given, op);
  uint32_t position;
  if (!found) {
    cell key = key_given;
    clear_new_line(key);
    preprocess_key(key, path);
    position = add_key(map, key);
  } else {
    position = revive(map, found);
  }
  // Position + 1 is the value cell paired with the key.
  cell* target = cells_of(map) + position + 1;
  *target = value;
  clear_new_line(*target);
  return target;
}

cell* answer(cell* slot, const cell& value) {
  *slot = value;
  return slot;
}

// ---- Text ---------------------------------------------------------------------------------------

int32_t write_text(cell& output, const char* text, int32_t limit) {
  text::append_c_string(output, text);
  // The remaining limit drops by the bytes of the text.
  return limit - static_cast<int32_t>(std::strlen(text));
}

int32_t write_char(cell& output, uint32_t c, int32_t limit) {
  text::append_char(output, c);
  return limit - 1;
}

// Looks from a key position for any later live key, so no separator trails the last pair.
bool more_live_pairs_p(const cell& map, uint32_t from) {
  for (uint32_t i = from; i + 1 < cell_count(map); i += 2)
    if (live_p(cells_of(map) + i)) return true;
  return false;
}

// The pairs of a map, key and value molded with `options`, each pair on a line of its own at the
// options' indent when `lines`; `wrote` tells whether anything was written.
int32_t write_pairs(const cell& map, cell& output, const mold_options& options, int32_t limit, bool lines,
                    bool& wrote) {
  wrote = false;
  // When cycles::detect reports the map, nothing more is written here and wrote is set.
  if (cycles::detect(map, output.payload2, limit, text_action::mold)) {
    wrote = true;
    return limit;
  }
  if (key_count(map) == 0) return limit;
  // The guard marks the map's block while its pairs are molded, so a map inside itself is caught
  // by the check above.
  cycles::guard inside(block_of(map));
  uint32_t separator = options.flat ? ' ' : '\n';
  if (lines) limit = write_char(output, '\n', limit);
  for (uint32_t i = 0; i + 1 < cell_count(map); i += 2) {
    if (!live_p(cells_of(map) + i)) continue;
    // With a part limit, stops before a pair once the limit is used up; a pair already begun is
    // finished.
    if (options.part && limit < 1) break;
    if (lines)
      for (int32_t n = 0; n < options.indent; ++n) limit = write_text(output, "    ", limit);
    cell key = cells_of(map)[i];
    limit = actions::mold(&key, &output, options, limit);
    limit = write_char(output, ' ', limit);
    cell value = cells_of(map)[i + 1];
    limit = actions::mold(&value, &output, options, limit);
    wrote = true;
    // In lines mode every pair ends with the separator; otherwise only pairs that are followed by
    // another live pair do.
    if (lines || more_live_pairs_p(map, i + 2)) limit = write_char(output, separator, limit);
  }
  return limit;
}

// ---- Comparison -----------------------------------------------------------------------------

int32_t sign(int64_t n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

bool values_equal(const cell& a, const cell& b, int32_t op) {
  cell first = a, second = b;
  return actions::compare(&first, &second, op);
}

// Every live key of a has a key in b whose value is equal; strictly, one key compared
// case-sensitively, else any key equal under `=`.
bool pairs_equal(const cell& a, const cell& b, int32_t op) {
  // Under plain equality one key of a may match several keys of b, say "a" and "A", so each match
  // is tried until one has an equal value.
  bool strict = op == actions::op::strict_equal;
  int32_t value_op = strict ? actions::op::strict_equal : actions::op::equal;
  for (uint32_t i = 0; i + 1 < cell_count(a); i += 2) {
    if (!live_p(cells_of(a) + i)) continue;
    const cell key = cells_of(a)[i], value = cells_of(a)[i + 1];
    if (strict) {
      cell* found = live_value(b, key, value_op);
      if (!found || !values_equal(value, *found, value_op)) return false;
      continue;
    }
    bool matched = false;
    int32_t saved = -1;
    // saved carries find_next's place between calls, starting at -1.
    while (cell* found = hashtable::find_next(table_of(b), key, saved, value_op)) {
      if (!live_p(found)) continue;
      const cell other = found[1];
      if (values_equal(value, other, value_op)) {
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

// ---- Making -------------------------------------------------------------------------------------

[[gnu::cold, noreturn]] void bad_to_arg(const cell& spec) { fire(error_id::script_bad_to_arg, datatype_of(TYPE_MAP), spec); }

cell* make_from_pairs(const cell& spec) {
  int32_t length = std::max(block::length_of(spec), 0);
  // An odd number of cells raises script/invalid-arg, since keys and values must pair up.
  if (length & 1) fire(error_id::script_invalid_arg, spec);
  // The spec is cloned shallowly from its index, and new-line flags are cleared so they do not
  // carry into the map.
  cell* result = block::clone(spec, false, false);
  cell* cells = buffer_of(result->payload2)->cells();
  for (int32_t i = 0; i < length; ++i) clear_new_line(cells[i]);
  // The cloned block becomes the map's pairs, with a table sized for length cells.
  make_at(*result, result->payload2, static_cast<uint32_t>(length));
  return result;
}

cell* make_sized(const cell& spec) {
  int64_t pairs;
  if (spec.type() == TYPE_INTEGER) {
    pairs = scalar::integer_value(spec);
  } else {
    double size = scalar::float_value(spec);
    // The range check keeps the cast defined, and NaN fails it too; fractions truncate, so 2.7
    // asks for 2 pairs.
    if (!(size > -2147483649.0 && size < 2147483648.0)) fire(error_id::script_out_of_range, spec);
    pairs = static_cast<int64_t>(size);
  }
  if (pairs < 0) fire(error_id::script_out_of_range, spec);
  cell* result = stack::push_cell();
  *result = unset::value;
  // Room is two cells per pair, at least one pair and at most INT32_MAX cells: make map! 0 still
  // gets 2 cells and a table for 1 pair.
  make_at(*result, 0, static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(pairs, 1) * 2, INT32_MAX)));
  return result;
}

cell* make_or_to(cell* spec_given, bool to) {
  const cell spec = *spec_given;
  switch (spec.type()) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH: return make_from_pairs(spec);
    case TYPE_INTEGER:
    case TYPE_FLOAT:
      // to map! refuses a number; only make takes it as a size.
      if (to) bad_to_arg(spec);
      return make_sized(spec);
    case TYPE_MAP: {
      cell* result = stack::push_cell();
      *result = unset::value;
      cell source = spec;
      // A map spec is copied shallowly into a fresh stack cell.
      return copy(&source, result, nullptr, false, nullptr);
    }
    default: bad_to_arg(spec);
  }
}

bool field_p(int32_t field, uint32_t symbol) {
  auto name = static_cast<uint32_t>(field);
  // A field matches when it names the symbol directly or when both resolve to the same symbol.
  return name == symbol || symbol::resolve(name) == symbol::resolve(symbol);
}

cell new_block(uint32_t size) {
  cell block;
  block::make_at(block, static_cast<int32_t>(size));
  return block;
}

}  // namespace

// ---- Helpers --------------------------------------------------------------------------------------

bool valid_key_type_p(uint8_t type) {
  switch (type) {
    case TYPE_STRING: case TYPE_FILE: case TYPE_URL: case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT:
    case TYPE_WORD: case TYPE_SET_WORD: case TYPE_LIT_WORD: case TYPE_GET_WORD: case TYPE_REFINEMENT:
    case TYPE_ISSUE: case TYPE_PAIR: case TYPE_PERCENT: case TYPE_TUPLE: case TYPE_BINARY: case TYPE_TIME:
    case TYPE_TAG: case TYPE_EMAIL: case TYPE_DATE: case TYPE_MONEY: case TYPE_REF: case TYPE_POINT2D:
    case TYPE_POINT3D:
      return true;
    default: return false;
  }
}

// The count of live pairs comes from the table's record, not from the block's length.
uint32_t key_count(const cell& map) { return hashtable::record_of(table_of(map)).count; }

void make_at(cell& target, node_id block, uint32_t size) {
  // With no block given a new one of size cells is made; otherwise the given block holds the
  // pairs.
  if (!block) {
    block::make_at(target, static_cast<int32_t>(size));
    block = target.payload2;
  }
  target = cell{TYPE_BLOCK, 0, block, 0};
  // The table is sized for the pairs the cells hold, not for every cell.
  node_id table = hashtable::create(std::max(size / 2, 1u), block, hashtable::map_kind);
  // The map cell carries the block in payload 2 and the table in its last field.
  target = cell{TYPE_MAP, 0, block, table};
}

cell* extend(cell* map, const cell& pairs_given, bool case_sensitive) {
  const cell pairs = pairs_given;
  int32_t length = std::max(block::length_of(pairs), 0);
  // An odd number of cells raises script/invalid-arg before anything is stored.
  if (length & 1) fire(error_id::script_invalid_arg, pairs);
  const cell target = *map;
  // The block grows once, up front, for the worst case where every pair is new: 4 cells held plus
  // 6 spec cells reserve 10 cells past the offset.
  uint64_t room = (uint64_t{cell_count(target)} + static_cast<uint32_t>(length)) * sizeof(cell);
  series_buffer* held = buffer_of(block_of(target));
  if (held->offset + room > held->size) expand_series(held, static_cast<int64_t>(held->offset + room));
  int32_t op = case_sensitive ? actions::op::strict_equal : actions::op::equal;
  // A negative head is clamped to 0.
  uint32_t first = static_cast<uint32_t>(std::max(series::head_of(pairs), 0));
  for (uint32_t i = 0; i < static_cast<uint32_t>(length); i += 2) {
    // The cell pointer is formed again on each pass instead of being held across set_value calls.
    const cell* cells = buffer_of(pairs.payload2)->cells() + first + i;
    const cell key = cells[0], value = cells[1];
    // Errors about a bad key name the whole pairs block as the path.
    set_value(target, key, value, op, &pairs);
  }
  return map;
}

bool set_many(const cell& words_given, cell& map, int32_t count) {
  const cell words = words_given;
  series_buffer* list = buffer_of(words.payload2);
  for (int32_t i = 0; i < count; ++i) {
    const cell& word = list->cells()[words.payload1 + static_cast<uint32_t>(i)];
    // All the words are checked before any is set, so a bad word leaves every variable untouched.
    if (!plain_word_type_p(word.type())) fire(error_id::script_invalid_arg, word);
  }
  uint32_t at = map.payload1;
  // The map cell's index moves past deleted pairs and is written back, so the caller's cursor
  // resumes at the first live pair.
  while (at + 1 < cell_count(map) && !live_p(cells_of(map) + at)) {
    at += 2;
    map.payload1 = at;
  }
  bool any = false;
  // The words take consecutive cells from that pair on, key then value; positions past the block's
  // end set none!.
  for (int32_t i = 0; i < count; ++i) {
    uint32_t position = at + static_cast<uint32_t>(i);
    cell value = none::value;
    if (position < cell_count(map)) {
      value = cells_of(map)[position];
      // A set-word key is handed out as a word.
      if (value.type() == TYPE_SET_WORD) set_type(value, TYPE_WORD);
      clear_new_line(value);
      any = true;
    }
    cell word = buffer_of(words.payload2)->cells()[words.payload1 + static_cast<uint32_t>(i)];
    context::set(word, value);
  }
  // Answers whether any word got a cell from the map, which becomes false once the end is reached.
  return any;
}

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell*, cell* spec, int32_t) { return make_or_to(spec, false); }

cell* reflect(cell* value, int32_t field) {
  const cell map = *value;
  bool words = field_p(field, symbols::words), values = field_p(field, symbols::values);
  bool body = field_p(field, symbols::body);
  // Only words, values and body are answered; any other field raises internal/not-done.
  if (!words && !values && !body) fire(error_id::internal_not_done);
  // The block is sized for one cell per live pair, or two cells for body.
  cell result = new_block(key_count(map) * (body ? 2 : 1));
  for (uint32_t i = 0; i + 1 < cell_count(map); i += 2) {
    if (!live_p(cells_of(map) + i)) continue;
    cell key = cells_of(map)[i], item = cells_of(map)[i + 1];
    if (words && key.type() == TYPE_SET_WORD) set_type(key, TYPE_WORD);
    // In body each key is marked to start a new line.
    if (body) key.header |= cell_flag::new_line;
    if (words || body) block::append_cell(result, key);
    if (values || body) block::append_cell(result, item);
  }
  // The result block replaces the map in the argument cell.
  return answer(value, result);
}

cell* to(cell*, cell* spec, int32_t) { return make_or_to(spec, true); }

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  bool wrote;
  return write_pairs(*value, *buffer, {.part = part}, limit, false, wrote);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  if (cycles::detect(*value, buffer->payload2, limit, text_action::mold)) return limit;
  if (!options.only) limit = write_text(*buffer, "#[", limit);
  bool wrote;
  // Pairs are molded one indent deeper than the brackets.
  mold_options pairs{.flat = options.flat, .part = options.part, .indent = options.indent + 1};
  limit = write_pairs(*value, *buffer, pairs, limit, !options.only && !options.flat, wrote);
  if (options.only) return limit;
  // The closing bracket is indented back to the map's own level when pairs went on lines of their
  // own.
  if (wrote && !options.flat)
    for (int32_t n = 0; n < options.indent; ++n) limit = write_text(*buffer, "    ", limit);
  return write_char(*buffer, ']', limit);
}

cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                path_step_options options) {
  int32_t op = lookup_op(options.case_sensitive, false);
  // With a value the path sets the key, adding it when absent; without one it reads the key, and a
  // missing or deleted key gives none.
  if (value) {
    set_value(*parent, *element, *value, op, path);
    return value;
  }
  cell* found = live_value(*parent, *element, op);
  return found ? found : none::shared();
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  if (value2->type() != TYPE_MAP) return actions::not_comparable;
  const cell a = *value1, b = *value2;
  // The sort ops order maps by block node id, subtracted in 64 bits so the difference cannot
  // overflow.
  if (op == actions::op::sort || op == actions::op::case_sort) return sign(int64_t{block_of(a)} - block_of(b));
  bool equality = op == actions::op::equal || op == actions::op::not_equal || op == actions::op::strict_equal ||
                  op == actions::op::same || op == actions::op::find;
  if (!equality) return actions::not_comparable;
  // The same block at the same index is equal without looking at pairs; same needs nothing more.
  if (block_of(a) == block_of(b) && a.payload1 == b.payload1) return 0;
  if (op == actions::op::same) return -1;
  // When a's block is already being compared further out, the answer is equal if b's is too and
  // unequal otherwise, which stops the recursion through self-containing maps.
  if (cycles::find(block_of(a))) return cycles::find(block_of(b)) ? 0 : -1;
  // Different live-pair counts are unequal without looking at any pair.
  if (key_count(a) != key_count(b)) return 1;
  if (key_count(a) == 0) return 0;
  cycles::guard inside_a(block_of(a));
  cycles::guard inside_b(block_of(b));
  return pairs_equal(a, b, op) ? 0 : 1;
}

cell* clear(cell* series) {
  hashtable::clear(table_of(*series));
  return series;
}

cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types) {
  (void)part;
  const cell source = *value;
  // Cycle tracking applies only to a deep copy that also has types.
  bool guarded = deep && types;
  if (guarded) {
    if (cycles::find(block_of(source))) fire(error_id::internal_no_cycle);
    cycles::push(block_of(source));
  }
  // popper pops the cycle entry whenever the function is left by return or by exception, but only
  // when one was pushed.
  struct popper {
    bool active;
    ~popper() {
      if (active) cycles::pop();
    }
  } pop_after{guarded};
  // The copy stays in its stack cell while values are copied into it: a table is held whole
  // only through a map cell.
  cell* copied = block::clone(block_cell(source), deep && !types, false);
  // The table is copied and tied to the cloned block.
  node_id table = hashtable::copy(table_of(source), copied->payload2);
  *copied = cell{TYPE_MAP, 0, copied->payload2, table};
  if (types) {
    series_buffer* buffer = buffer_of(copied->payload2);
    // With types, only the value cells are visited, from index 1 in steps of 2; keys stay as
    // cloned.
    block::copy_typed_values(buffer->cells() + 1, buffer->cells() + buffer->count(), 2, deep, *types);
  }
  const cell made = *copied;
  // The map cell is taken out of its stack cell before that cell is popped.
  stack::pop_cells(1);
  return answer(result, made);
}

cell* find(cell* series, cell* value, const find_options& options) {
  cell* found = lookup(*series, *value, lookup_op(options.case_sensitive, options.same));
  // A deleted key answers none, just like a missing one.
  if (!found || !live_p(found)) return none::shared();
  cell key = *found;
  // The key is answered rather than its value, with a set-word given back as a word.
  if (key.type() == TYPE_SET_WORD) set_type(key, TYPE_WORD);
  clear_new_line(key);
  return answer(series, key);
}

int32_t length_p(cell* series) { return static_cast<int32_t>(key_count(*series)); }

cell* put(cell* series, cell* key, cell* value, bool case_sensitive) {
  set_value(*series, *key, *value, lookup_op(case_sensitive, false), key);
  return value;
}

cell* remove(cell* series, cell* part, cell* key) {
  (void)part;
  // A missing key argument raises script/missing-arg.
  if (!key) fire(error_id::script_missing_arg);
  // Removal always matches case-sensitively, whatever the caller asked.
  cell* found = lookup(*series, *key, actions::op::strict_equal);
  if (found && live_p(found)) hashtable::delete_at(table_of(*series), found);
  return series;
}

bool put_quietly(const cell& map_given, const cell& key_given, const cell& value_given, bool may_allocate) {
  const cell map = map_given, value = value_given;
  uint32_t position;
  // Lookup is case-insensitive; a found key, live or deleted, has its value replaced without any
  // allocation.
  if (const cell* found = lookup(map, key_given, actions::op::equal)) {
    position = revive(map, found);
  } else {
    // Without permission to allocate, or for a key type a map refuses, it answers false and
    // changes nothing.
    if (!may_allocate || !(plain_word_type_p(key_given.type()) || valid_key_type_p(key_given.type()))) return false;
    cell key = key_given;
    clear_new_line(key);
    // The key copy, the block growth and the table room all happen inside the try, so any failure
    // answers false before anything is appended.
    try {
      preprocess_key(key, nullptr);
      // The block grows as appending the key and its value would grow it.
      series_buffer* held = buffer_of(block_of(map));
      // Grows the block as needed for one more cell and then for two, the key and its value.
      for (uint32_t cells = 1; cells <= 2; ++cells)
        if (held->tail + cells * sizeof(cell) > held->size) held = expand_series(held, 0);
      hashtable::reserve_key(table_of(map));
    } catch (...) {
      return false;
    }
    position = add_key(map, key);
  }
  cell* target = cells_of(map) + position + 1;
  *target = value;
  clear_new_line(*target);
  return true;
}

const cell* select_key(const cell& map, const cell& key, bool case_sensitive, bool same) {
  // A missing or deleted key answers the shared none value.
  const cell* found = live_value(map, key, lookup_op(case_sensitive, same));
  return found ? found : none::shared();
}

cell* select(cell* series, cell* value, const find_options& options) {
  cell* found = live_value(*series, *value, lookup_op(options.case_sensitive, options.same));
  return found ? found : none::shared();
}

void init() {
  // The hashtable is given the same key normalisation that set_value applies.
  hashtable::install_key_preprocessing(preprocess_hook);
  datatype::register_type(TYPE_MAP, datatype::actions_row{
      .make = &make, .reflect = &reflect, .to = &to, .form = &form, .mold = &mold, .eval_path = &eval_path,
      .compare = &compare,
      .clear = &clear, .copy = &copy, .find = &find, .length_p = &length_p,
      .put = &put, .remove = &remove, .select = &select});
}

}  // namespace tav::map
