// block!: the list of values code and data are made of. The block API below is how runtime code
// everywhere builds and walks blocks; the handlers follow, registered for block! and inherited
// by paren!, the path types and hash!.
//
// A block cell is a series cell (see datatypes/series.hpp) whose buffer has 16-byte units.
// Addresses answered here point into the buffer: they are valid until the next allocation, so
// keep the cell (or its node) across anything that may allocate and ask again.
#pragma once
#include <cstdint>
#include <cstring>

#include "datatypes/action_list.hpp"
#include "datatypes/series.hpp"
#include "runtime/cell.hpp"

namespace tav::block {

inline cell value_of(node_id node, int32_t head = 0, uint8_t type = TYPE_BLOCK) {
  return cell{type, static_cast<uint32_t>(head), node, 0};
}

// ---- Walking --------------------------------------------------------------------------------

// Cells from the head index to the tail; negative when the index lies past the tail.
int32_t length_of(const cell& block);
// The head cell, after pulling an index past the tail back to the tail.
cell* head_pointer(cell& block);
cell* tail_pointer(const cell& block);
bool at_tail_p(const cell& block);
// Cell i counted from the buffer start (0-based).
cell* at_index(const cell& block, uint32_t i);

// ---- Building -------------------------------------------------------------------------------

// An empty block! in the cell with room for `size` cells (below 1: 1).
void make_at(cell& target, int32_t size);
// New empty block! pushed on the argument stack (size 0 counts as 1).
cell* push_only(int32_t size);

// Room at the tail for one more cell: a full buffer grows to twice what it then needs, as the
// common append grows it (a collection may come).
void make_tail_room(const cell& block);
// A copy of the value in a new tail cell; answers that cell.
cell* append_cell(const cell& block, const cell& value);
// append without refinements where it is the simplest: a value that does not spread, put at the
// tail of a block! nobody owns and whose buffer has room, the block's index then at its head.
// Answers false, having changed nothing, anywhere else.
inline bool append_in_place(cell& block, const cell& value) {
  if (block.type() != TYPE_BLOCK || series::any_block_p(value.type())) return false;
  series_buffer* b = series::buffer(block);
  if ((b->flags & series_flag::owned) || b->tail + sizeof(cell) > b->size) return false;
  const cell copy = value;
  std::memcpy(b->end(), &copy, sizeof(cell));
  b->tail += sizeof(cell);
  series::set_head(block, 0);
  return true;
}
// A copy of the value at the head (or at the buffer start); with `advance` the index moves past it.
void insert_value(cell& block, const cell& value, bool advance, bool at_start);

void clear_from_head(cell& block);
// tail := buffer start + n cells.
void set_tail_at(const cell& block, uint32_t n);

// ---- Looking up -----------------------------------------------------------------------------

// The cell after the first word!, set-word!, lit-word! or get-word! of the word's symbol (with
// `case_sensitive` the exact symbol, else its case variants too), or the none cell; also none
// when the match is the last element.
cell* find_word(const cell& block, const cell& word, bool case_sensitive);

// ---- Copying --------------------------------------------------------------------------------

// Pushes a new block (index 0) holding copies of the cells from the head to the tail. With
// `deep` nested block! values (and with `paths` paren! and the path types) are cloned the same
// way; a block that contains itself raises internal/no-cycle. The result has only the source's
// type byte.
cell* clone(const cell& block, bool deep, bool paths);
// Every `step`th cell of [start, end) whose type is in the typeset (or is the datatype) and that
// is a series, bitset!, object!, error! or map! is replaced by its copy (copy with deep and types).
void copy_typed_values(cell* start, cell* end, int32_t step, bool deep, const cell& types);

// ---- Hooks for later layers -----------------------------------------------------------------

// Calls a function! comparator of `sort` with two arguments in a frame named <compare-callback>
// and answers its result. Installed by the interpreter; until then a function comparator raises
// internal/not-done.
using comparator_call = cell (*)(const cell& comparator, const cell& first, const cell& second);
void set_comparator_call(comparator_call call);

// Loads the values of a string! into a new block in `result` (what `to block!` of a string
// does). Installed by the lexer; until then that conversion raises internal/not-done.
using text_loader = void (*)(const cell& text, cell& result);
void set_text_loader(text_loader loader);

// Raised around each element molded; the output layer reads it.
int32_t mold_depth();

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell* prototype, cell* spec, int32_t type);
cell* to(cell* prototype, cell* spec, int32_t type);
int32_t form(cell* value, cell* buffer, cell* part, int32_t limit);
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit);
cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous,
                int32_t index, path_step_options options);
int32_t compare(cell* value1, cell* value2, int32_t op);
// append and insert; `part` -1 means all of the value, `append` picks the tail.
cell* insert(cell* series, cell* value, insert_options options);
cell* change(cell* series, cell* value, int32_t part, bool only, int32_t dup);
cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types);
cell* find(cell* series, cell* value, const find_options& options);
cell* put(cell* series, cell* key, cell* value, bool case_sensitive);
cell* select(cell* series, cell* value, const find_options& options);
cell* sort(cell* series, const sort_options& options);
cell* swap(cell* series1, cell* series2);
cell* take(cell* series, cell* part, take_options options);
cell* trim(cell* series, const trim_options& options);

// Set operation codes of do_set_op.
namespace set_op {
inline constexpr int32_t unique = 8, union_ = 9, intersect = 10, exclude = 11, difference = 12;
}
// The set operation on the series in arguments 0 and 1 (only 0 for unique); records of the skip
// size (a null skip: 1). The new series goes into argument 0, which is answered: a hash! when the
// first series (or, for the two-series operations, either) is one, else a block!.
cell* do_set_op(bool case_sensitive, cell* skip, int32_t op);

void init();

namespace detail {
// The search module's share of init: its scratch blocks are forgotten.
void init_search();
}  // namespace detail

}  // namespace tav::block
