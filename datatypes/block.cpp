// block!: the block API, construction, conversion and the editing actions (append, insert,
// change, copy, take, swap, trim), and the registration of the datatype.
#include "datatypes/block.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/vector.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/errors.hpp"
#include "runtime/fill_duplicates.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/heap.hpp"
#include "runtime/series.hpp"

namespace tav::block {

namespace {

using series::buffer;
using series::cells_of;
using series::count_of;
using series::head_of;
using series::node_of;
using series::set_head;

// Null until set_text_loader installs a loader; while it is null, `to` of a string! raises
// internal/not-done.
text_loader load_text = nullptr;

int32_t clamped_head(const cell& block) { return static_cast<int32_t>(series::clamped_head(block)); }

// Never returns; every count or byte size here that would pass INT32_MAX or max_series_size ends
// in this error.
[[gnu::cold, noreturn]] void no_memory() { fire(error_id::internal_no_memory); }

// A deep walk entering a series that it is already inside: the cycle stack is emptied and the
// walk refused.
void enter_once(node_id node) {
  // The cycle stack is emptied before the error so that the next deep walk starts from an empty
  // stack.
  if (cycles::find(node)) {
    cycles::reset();
    fire(error_id::internal_no_cycle);
  }
}

// A new block in `target` holding copies of the source's cells from its head; the cell gets
// the source's type byte only.
void clone_into(cell& target, const cell& source, bool deep, bool paths) {
  // Copies from the clamped head to the tail: with 5 cells and head 2, n is 3 and the new tail is
  // 3 * sizeof(cell) bytes. At least one cell is allocated, so an empty source still gets a
  // buffer.
  int32_t from = clamped_head(source);
  auto n = static_cast<uint32_t>(count_of(source) - from);
  node_id node = alloc_cells(std::max(n, 1u));
  std::memcpy(buffer_of(node)->data(), cells_of(source) + from, n * sizeof(cell));
  buffer_of(node)->tail = n * sizeof(cell);
  target = value_of(node, 0, source.type());
  if (!deep) return;
  // The check comes before the guard: finding the source already on the cycle stack means the walk
  // has come back into it.
  enter_once(node_of(source));
  cycles::guard inside(node_of(source));
  for (uint32_t i = 0; i < n; ++i) {
    // The element is read again from buffer_of(node) on each pass, because the nested clone
    // allocates and may move this buffer.
    cell element = buffer_of(node)->cells()[i];
    uint8_t type = element.type();
    // Only block! nests are cloned (plus paren! and the path types with `paths`); hash! and other
    // series stay shared with the source.
    if (type != TYPE_BLOCK && !(paths && (type == TYPE_PAREN || series::any_path_p(type)))) continue;
    cell nested;
    clone_into(nested, element, true, paths);
    // The nested cell takes the element's header in place of the one clone_into built for it.
    nested.header = element.header;
    buffer_of(node)->cells()[i] = nested;
  }
}

// The cells a value contributes to append, insert and change: a block-family value spreads its
// elements unless `only`, anything else is one cell.
struct contribution {
  cell value;
  bool spread;
  int32_t head;
  int32_t count;
};

contribution contribution_of(const cell& value, bool only) {
  // count starts at 1 for a single cell; a spread value replaces it with its cells from head to
  // tail.
  contribution c{value, !only && series::any_block_p(value.type()), 0, 1};
  if (c.spread) {
    c.head = head_of(value);
    // A head past the tail gives 0 rather than a negative count: 3 cells with head 5 contribute
    // nothing.
    c.count = std::max(count_of(value) - c.head, 0);
  }
  return c;
}

// Copies the first `part` cells of the contribution to position `at` of the series, whose
// buffer already has room there. A source in the same buffer is read across the gap of `gap`
// cells just opened at `gap_at`.
void place(const cell& series, uint32_t at, const contribution& c, uint32_t part, uint32_t gap_at, uint32_t gap) {
  // Called after open_gap. When the source is this buffer, source cells at or after gap_at now sit
  // gap cells further on. Inserting [a b c] into itself at 1 gives a _ _ _ b c; reads from 0, 1+3
  // and 2+3 fill the gap with a b c.
  cell* target = cells_of(series) + at;
  if (!c.spread) {
    *target = c.value;
    return;
  }
  const cell* source = buffer(c.value)->cells();
  bool same = node_of(c.value) == node_of(series);
  for (uint32_t j = 0; j < part; ++j) {
    uint32_t from = static_cast<uint32_t>(c.head) + j;
    if (same && from >= gap_at) from += gap;
    target[j] = source[from];
  }
}

void index_new(const cell& series, uint32_t at, uint32_t n, bool moved) {
  node_id table = series::table_of(series);
  if (!table) return;
  // Cells at and after `at` moved, so their entries are shifted; when shift_index answers true,
  // the whole table is rebuilt instead.
  if (moved && hashtable::shift_index(table, static_cast<int32_t>(n), at, n, true)) {
    hashtable::rebuild(table, 0);
    return;
  }
  for (uint32_t p = at; p < at + n; ++p)
    if (hashtable::put(table, cells_of(series) + p) == 2) return;
}

// The common append, one value to a block nobody owns: the cell goes at the tail.
cell* append_one(cell* series, const cell& value) {
  const cell copy = value;  // the value may lie in the buffer that grows
  // The cell goes at index `total`, the count taken after any growth, and the tail then covers it.
  make_tail_room(*series);
  series_buffer* b = buffer(*series);
  const uint32_t total = b->count();
  b->tail += sizeof(cell);
  cells_of(*series)[total] = copy;
  index_new(*series, total, 1, false);
  set_head(*series, 0);
  return series;
}

// The elements of a vector! as values in a new block pushed on the stack.
cell* vector_elements(const cell& vector) {
  // The vector is copied before the push, as clone does with its source.
  cell source = vector;
  cell* result = stack::push_cell();
  *result = unset::value;
  return vector::to_block(source, *result);
}

// The body block of an object! or map!: its reflect of the word body.
cell* body_of(const cell& value) {
  cell* place = stack::push_copy(value);
  // The answer is whatever reflect of the word body gives for the pushed copy.
  return actions::reflect(place, static_cast<int32_t>(symbols::body));
}

// The types that copy_typed_values hands to actions::copy; cells of any other type are left as
// they are.
bool copyable_p(uint8_t type) {
  return series::any_series_p(type) || type == TYPE_BITSET || type == TYPE_OBJECT || type == TYPE_ERROR ||
         type == TYPE_MAP;
}

// Replaces every nested series of [from, from + n) of the block by its deep copy.
void copy_nested(const cell& block, uint32_t from, uint32_t n) {
  for (uint32_t i = from; i < from + n; ++i) {
    // The block's cells are read again on each pass, because actions::copy allocates and may move
    // the buffer.
    cell element = cells_of(block)[i];
    if (!series::any_series_p(element.type()) || !element.payload2) continue;
    cell copied;
    actions::copy(&element, &copied, nullptr, true, nullptr);
    cells_of(block)[i] = copied;
  }
}

}  // namespace

void make_tail_room(const cell& block) {
  series_buffer* b = buffer(block);
  // Fast path: one more cell fits in the current size.
  if (b->tail + sizeof(cell) <= b->size) [[likely]]
    return;
  // Growth doubles what is needed, capped at max_series_size: a full 4-cell buffer needs 80 bytes
  // and is expanded to 160.
  const uint64_t needed = (uint64_t{b->count()} + 1) * sizeof(cell);
  if (needed > max_series_size) no_memory();
  expand_series(b, static_cast<int64_t>(std::min(needed * 2, uint64_t{max_series_size})));
}

// ---- Walking --------------------------------------------------------------------------------

int32_t length_of(const cell& block) { return count_of(block) - head_of(block); }

cell* head_pointer(cell& block) {
  // An index past the tail is written back as the tail. A negative index is read as 0 but not
  // stored.
  if (head_of(block) > count_of(block)) set_head(block, count_of(block));
  return cells_of(block) + std::max(head_of(block), 0);
}

cell* tail_pointer(const cell& block) { return reinterpret_cast<cell*>(buffer(block)->end()); }

bool at_tail_p(const cell& block) { return head_of(block) >= count_of(block); }

// Counts from the buffer start, not the head; no bounds check is made, so i must stay below the
// count.
cell* at_index(const cell& block, uint32_t i) { return cells_of(block) + i; }

// ---- Building -------------------------------------------------------------------------------

void make_at(cell& target, int32_t size) {
  // The target holds unset, not its old value, while the allocation runs.
  target = unset::value;
  node_id node = alloc_cells(static_cast<uint32_t>(std::max(size, 1)));
  target = value_of(node);
}

cell* push_only(int32_t size) {
  cell* slot = stack::push_cell();
  make_at(*slot, size == 0 ? 1 : size);
  return slot;
}

cell* append_cell(const cell& block, const cell& value) {
  // Copied before alloc_block_tail, which may move the buffer the value sits in. The answer points
  // into the buffer.
  cell copy = value;  // the value may lie in the buffer that grows
  cell* slot = alloc_block_tail(block);
  *slot = copy;
  return slot;
}

void insert_value(cell& block, const cell& value, bool advance, bool at_start) {
  cell copy = value;
  auto at = static_cast<uint32_t>(at_start ? 0 : clamped_head(block));
  series_buffer* b = buffer(block);
  // Capacity asked of open_gap is twice the used bytes plus one cell.
  uint64_t grow = (uint64_t{b->used()} + sizeof(cell)) * 2;
  // An insert before the tail moves later cells, so index_new shifts their table entries.
  // Inserting at head 2 of 5 cells puts the value at 2 and, with `advance`, the head at 3.
  bool moved = at < b->count();
  series::open_gap(node_of(block), at, 1, grow);
  cells_of(block)[at] = copy;
  index_new(block, at, 1, moved);
  if (advance) set_head(block, static_cast<int32_t>(at) + 1);
}

void clear_from_head(cell& block) {
  series_buffer* b = buffer(block);
  // The head is clamped into [0, count], so a head of 7 on 5 cells leaves the tail where it is.
  int32_t head = std::clamp(head_of(block), 0, static_cast<int32_t>(b->count()));
  b->tail = b->offset + static_cast<uint32_t>(head) * sizeof(cell);
}

void set_tail_at(const cell& block, uint32_t n) {
  series_buffer* b = buffer(block);
  b->tail = b->offset + n * sizeof(cell);
}

// ---- Looking up -----------------------------------------------------------------------------

cell* find_word(const cell& block, const cell& word, bool case_sensitive) {
  uint32_t symbol = word.payload2;
  // Without case sensitivity, both sides compare by their symbol_resolve result, so case variants
  // of a symbol match each other.
  uint32_t wanted = case_sensitive ? symbol : hashtable::symbol_resolve(symbol);
  int32_t count = count_of(block);
  for (int32_t i = std::max(head_of(block), 0); i < count; ++i) {
    const cell& element = cells_of(block)[i];
    if (!plain_word_p(element.type())) continue;
    uint32_t found = case_sensitive ? element.payload2 : hashtable::symbol_resolve(element.payload2);
    if (found != wanted) continue;
    // The answer points into the buffer and lasts only until the next allocation.
    return i + 1 < count ? cells_of(block) + i + 1 : none::shared();
  }
  return none::shared();
}

// ---- Copying --------------------------------------------------------------------------------

cell* clone(const cell& block, bool deep, bool paths) {
  cell source = block;
  cell* result = stack::push_cell();
  *result = unset::value;
  clone_into(*result, source, deep, paths);
  return result;
}

void copy_typed_values(cell* start, cell* end, int32_t step, bool deep, const cell& types) {
  cell kind = types;
  // A step below 1 is treated as 1.
  for (cell* p = start; p < end; p += std::max(step, 1)) {
    uint8_t type = p->type();
    // A typeset tests membership; any other `types` value is read as a datatype whose payload1 is
    // the type byte.
    bool wanted = kind.type() == TYPE_TYPESET ? typeset::has_type(kind, type) : kind.payload1 == type;
    if (!wanted || !copyable_p(type)) continue;
    cell element = *p, copied;
    actions::copy(&element, &copied, nullptr, deep, &kind);
    *p = copied;
  }
}

void set_text_loader(text_loader loader) { load_text = loader; }

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell*, cell* spec, int32_t type) {
  cell* result;
  switch (spec->type()) {
    // An integer size is at least 1.
    case TYPE_INTEGER: result = push_only(std::max(scalar::integer_value(*spec), 1)); break;
    case TYPE_FLOAT: {
      double size = scalar::float_value(*spec);
      // The negated test also catches NaN, which fails both comparisons; 3.7 gives room for 3
      // cells.
      if (!(size >= INT32_MIN && size <= INT32_MAX)) fire(error_id::script_out_of_range, *spec);
      result = push_only(std::max(static_cast<int32_t>(size), 1));
      break;
    }
    case TYPE_OBJECT:
    case TYPE_MAP: result = body_of(*spec); break;
    case TYPE_VECTOR: result = vector_elements(*spec); break;
    default:
      // Only block-family specs reach the clone; anything else raises bad-make-arg naming the
      // requested datatype.
      if (!series::any_block_p(spec->type())) {
        cell target;
        datatype::make_at(target, static_cast<uint8_t>(type));
        fire(error_id::script_bad_make_arg, target, *spec);
      }
      result = clone(*spec, false, false);
      break;
  }
  // The shared result is retyped, so make paren! [a] answers a paren!.
  set_type(*result, static_cast<uint8_t>(type));
  return result;
}

cell* to(cell*, cell* spec, int32_t type) {
  cell* result;
  switch (spec->type()) {
    case TYPE_OBJECT:
    case TYPE_MAP: result = body_of(*spec); break;
    case TYPE_VECTOR: result = vector_elements(*spec); break;
    case TYPE_TYPESET:
      result = stack::push_cell();
      *result = unset::value;
      typeset::to_block(*spec, *result);
      break;
    case TYPE_STRING:
      if (!load_text) fire(error_id::internal_not_done);
      result = stack::push_cell();
      *result = unset::value;
      load_text(*spec, *result);
      break;
    default:
      if (series::any_block_p(spec->type())) {
        result = clone(*spec, false, false);
      } else {
        // A value that is not block-family is wrapped as the single element of a new block: to
        // block! 5 gives [5].
        result = push_only(1);
        append_cell(*result, *spec);
      }
      break;
  }
  set_type(*result, static_cast<uint8_t>(type));
  return result;
}

cell* insert(cell* series, cell* value, insert_options options) {
  // Fast path for a single-cell append with no part of 0 and at most one copy, to a series
  // ownership has not flagged.
  if (options.append && options.part != 0 && options.dup <= 1 &&
      (options.only || !series::any_block_p(value->type())) &&
      !ownership::detail::flagged_p(*series))
    return append_one(series, *value);
  contribution c = contribution_of(*value, options.only);
  // An empty spread value leaves the series and its head untouched.
  if (c.spread && c.count == 0) return series;
  // A negative part, or one larger than the value's cell count, means all of its cells.
  if (options.part < 0 || options.part > c.count) options.part = c.count;
  int32_t total = count_of(*series);
  if (head_of(*series) > total) set_head(*series, total);
  int32_t at = options.append || head_of(*series) >= total ? total : std::max(head_of(*series), 0);
  // A dup below 1 counts as 1; part 2 with dup 3 adds 6 cells.
  int64_t n = int64_t{options.part} * std::max(options.dup, 1);
  if (n > INT32_MAX) no_memory();
  uint64_t needed = (uint64_t{static_cast<uint32_t>(total)} + static_cast<uint64_t>(n)) * sizeof(cell);
  if (needed > max_series_size) no_memory();
  const cell& action = options.append ? words::append : global_words::insert;
  // The report comes before the change and answers whether the series is owned; only then is the
  // matching report sent after it.
  bool owned = series::report(*series, action, c.value, at, static_cast<int32_t>(n));
  auto gap = static_cast<uint32_t>(n), from = static_cast<uint32_t>(at);
  // Up to 4 copies, the buffer gets twice what it needs; more copies get exactly what they need.
  series::open_gap(node_of(*series), from, gap, options.dup <= 4 ? needed * 2 : needed);
  place(*series, from, c, static_cast<uint32_t>(options.part), from, gap);
  auto* first = reinterpret_cast<uint8_t*>(cells_of(*series) + from);
  // place wrote one copy of `part` cells; fill_duplicates repeats those bytes dup times. [a b c]
  // at head 1 with [x y] and dup 2 becomes a x y x y b c, and the head ends at 5.
  fill_duplicates(first, static_cast<size_t>(options.part) * sizeof(cell),
                  static_cast<size_t>(std::max(options.dup, 1)));
  index_new(*series, from, gap, at < total);
  if (owned)
    series::report(*series, options.append ? words::appended : words::inserted, c.value, at, static_cast<int32_t>(n));
  set_head(*series, options.append ? 0 : std::min(at + static_cast<int32_t>(n), count_of(*series)));
  return series;
}

cell* change(cell* series, cell* value, int32_t part, bool only, int32_t dup) {
  contribution c = contribution_of(*value, only);
  int32_t total = count_of(*series);
  int32_t at = clamped_head(*series);
  set_head(*series, at);
  int32_t rest = total - at;
  int64_t n = int64_t{c.count} * std::max(dup, 1);
  if (n > INT32_MAX) no_memory();
  // Without a part, as many cells are replaced as are added, capped at the rest. [a b c d] at head
  // 1 changed by [x y z] becomes [a x y z].
  int32_t replaced = part >= 0 ? std::min(part, rest) : static_cast<int32_t>(std::min<int64_t>(n, rest));
  uint64_t new_count = static_cast<uint64_t>(total - replaced) + static_cast<uint64_t>(n);
  if (new_count * sizeof(cell) > max_series_size) no_memory();
  bool owned = series::report(*series, words::change, c.value, at, static_cast<int32_t>(n));

  // The new cells are read before the buffer changes shape when they come from it.
  cell* saved = nullptr;
  // A source in this buffer is copied to the heap first, since open_gap or close_gap shifts its
  // cells.
  if (c.spread && node_of(c.value) == node_of(*series) && c.count) {
    saved = static_cast<cell*>(heap_alloc(static_cast<size_t>(c.count) * sizeof(cell)));
    std::memcpy(saved, cells_of(c.value) + c.head, static_cast<size_t>(c.count) * sizeof(cell));
  }
  int64_t delta = n - replaced;
  auto from = static_cast<uint32_t>(at);
  // With part 1, the same change has delta 2: a gap opens after the one replaced cell, and the
  // result is a x y z c d.
  if (delta > 0) {
    series::open_gap(node_of(*series), from + static_cast<uint32_t>(replaced), static_cast<uint32_t>(delta),
                     new_count * sizeof(cell));
  } else if (delta < 0) {
    series::close_gap(node_of(*series), from + static_cast<uint32_t>(n), static_cast<uint32_t>(-delta));
  }
  // The target is computed after the reshape, because the buffer may have moved.
  cell* target = cells_of(*series) + from;
  if (saved) {
    std::memcpy(target, saved, static_cast<size_t>(c.count) * sizeof(cell));
    heap_free(saved);
  } else if (c.spread) {
    std::memcpy(target, cells_of(c.value) + c.head, static_cast<size_t>(c.count) * sizeof(cell));
  } else {
    *target = c.value;
  }
  fill_duplicates(reinterpret_cast<uint8_t*>(target), static_cast<size_t>(c.count) * sizeof(cell),
                  static_cast<size_t>(std::max(dup, 1)));
  // Positions after the change may all have shifted, so the whole table is rebuilt.
  if (node_id table = series::table_of(*series)) hashtable::rebuild(table, 0);
  if (owned) series::report(*series, words::changed, c.value, at, static_cast<int32_t>(n));
  set_head(*series, std::min(at + static_cast<int32_t>(n), count_of(*series)));
  return series;
}

cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types) {
  // The source node is kept for the cycle check that follows.
  cell source = *value;
  series::copy(value, result, part, deep, types);
  if (!deep && !types) return result;
  // A deep or typed copy of a hash! answers a block!.
  if (result->type() == TYPE_HASH) set_type(*result, TYPE_BLOCK);
  cell copied = *result;
  auto n = static_cast<uint32_t>(count_of(copied));
  if (deep) {
    enter_once(node_of(source));
    cycles::guard inside(node_of(source));
    // Deep without types copies every nested series. Deep with types copies only the typed values,
    // each deeply.
    if (!types) {
      copy_nested(copied, 0, n);
    } else {
      copy_typed_values(cells_of(copied), cells_of(copied) + n, 1, true, *types);
    }
  } else {
    copy_typed_values(cells_of(copied), cells_of(copied) + n, 1, false, *types);
  }
  *result = copied;
  return result;
}

cell* swap(cell* series1, cell* series2) {
  if (!series::any_block_p(series2->type())) fire(error_id::script_invalid_arg, *series2);
  // Either side at its tail leaves both unchanged; negative heads are read as 0 below.
  if (at_tail_p(*series1) || at_tail_p(*series2)) return series1;
  int32_t at1 = std::max(head_of(*series1), 0), at2 = std::max(head_of(*series2), 0);
  bool owned1 = series::report(*series1, words::swap, *series2, at1, 1);
  bool owned2 = series::report(*series2, words::swap, *series1, at2, 1);
  node_id table1 = series::table_of(*series1), table2 = series::table_of(*series2);
  // A cell swapped with itself is indexed once.
  if (table2 == table1 && at1 == at2) table2 = 0;
  // Entries are deleted before the swap and put back afterwards, because each hash follows the
  // cell's value at that position.
  if (table1) hashtable::delete_at(table1, cells_of(*series1) + at1);
  if (table2) hashtable::delete_at(table2, cells_of(*series2) + at2);
  std::swap(cells_of(*series1)[at1], cells_of(*series2)[at2]);
  // A put that grew the table indexed every cell again, the other one too.
  if (table1 && hashtable::put(table1, cells_of(*series1) + at1) == 2 && table2 == table1) table2 = 0;
  if (table2) hashtable::put(table2, cells_of(*series2) + at2);
  if (owned1) series::report(*series1, words::swaped, *series2, at1, 1);
  if (owned2) series::report(*series2, words::swaped, *series1, at2, 1);
  return series1;
}

cell* take(cell* series, cell* part, take_options options) {
  series::take(series, part, options);
  // A none answer from series::take is passed on.
  if (series->type() == TYPE_NONE) return series;
  if (!part) {
    // Without a part, the block series::take left is unwrapped to its first cell; with `deep`, a
    // series there is replaced by its deep copy.
    cell element = cells_of(*series)[0];
    if (options.deep && series::any_series_p(element.type()) && element.payload2) {
      cell copied;
      actions::copy(&element, &copied, nullptr, true, nullptr);
      element = copied;
    }
    *series = element;
    return series;
  }
  if (options.deep) copy_nested(*series, 0, static_cast<uint32_t>(count_of(*series)));
  return series;
}

cell* trim(cell* series, const trim_options&) {
  int32_t from = clamped_head(*series);
  int32_t total = count_of(*series);
  bool owned = series::report(*series, words::trim, none::value, from, total - from);
  cell* cells = cells_of(*series);
  int32_t kept = from;
  for (int32_t i = from; i < total; ++i)
    if (cells[i].type() != TYPE_NONE) cells[kept++] = cells[i];
  set_tail_at(*series, static_cast<uint32_t>(kept));
  if (owned) series::report(*series, words::trimmed, none::value, from, total - from);
  return series;
}

void init() {
  // The search module's part of init runs before the type is registered. append and insert both go
  // to insert, which picks the tail from options.append.
  detail::init_search();
  datatype::register_type(TYPE_BLOCK, datatype::actions_row{
      .make = &make, .to = &to, .form = &form, .mold = &mold, .eval_path = &eval_path, .compare = &compare,
      .append = &insert, .change = &change, .copy = &copy, .find = &find, .insert = &insert,
      .put = &put, .select = &select, .sort = &sort, .swap = &swap, .take = &take, .trim = &trim});
}

}  // namespace tav::block
