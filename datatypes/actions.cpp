// Action dispatch: lookup errors, the stack entries of the 62 actions and comparison.
#include "datatypes/actions.hpp"

#include <algorithm>
#include <climits>

#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/map.hpp"
#include "datatypes/string.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "datatypes/series.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"

namespace tav::actions {

// The entries follow the list's order, so slot s is at index s - 1; make, slot 1, is at index 0.
const stack_entry action_entries[action_count] = {
#define TAV_ENTRY(slot, name, word, first, dispatch, signature) entry::name,
    TAV_ACTIONS(TAV_ENTRY)
#undef TAV_ENTRY
};

namespace {

cell word_named(const char* text) { return *word::load(text); }

// A datatype value for a type code, used as an error argument.
cell datatype_of(uint8_t type) {
  cell result;
  datatype::make_at(result, type);
  return result;
}

// The i-th argument of the current call, counted from 0.
cell* arg(uint32_t i) { return stack::argument(i); }

// The cell of a refinement's first argument, or null when the refinement is absent.
cell* refinement_cell(int32_t position) { return position < 0 ? nullptr : stack::arguments() + position; }
// A position of -1 marks an absent refinement; any other position means it was given.
bool refinement_flag(int32_t position) { return position != -1; }

// The answer is copied into the call's result.
void result(const cell* answer) { stack::set_last(*answer); }

// find's positions are select's and then /tail and /match.
find_options search_refinements(const int32_t* p, bool with_tail_and_match) {
  // Positions 0 to 8 are shared by find and select. For select, the && keeps p[9] and p[10] from
  // ever being read.
  return {.part = refinement_cell(p[0]),
          .only = refinement_flag(p[1]),
          .case_sensitive = refinement_flag(p[2]),
          .same = refinement_flag(p[3]),
          .any = refinement_flag(p[4]),
          .with = refinement_cell(p[5]),
          .skip = refinement_cell(p[6]),
          .last = refinement_flag(p[7]),
          .reverse = refinement_flag(p[8]),
          .tail = with_tail_and_match && refinement_flag(p[9]),
          .match = with_tail_and_match && refinement_flag(p[10])};
}

void call_without_arguments(action_slot slot) {
  // Every S-dispatched handler has the signature cell*(), so the add slot's pointer type serves
  // for all of them. lookup_arg picks the handler by the first argument's type, and the handler
  // reads and sets the stack itself.
  reinterpret_cast<handler_pointer<action_slot::add>>(lookup_arg(static_cast<uint32_t>(slot)))();
}

using series::invalid_refine_arg;

// The series the /part of append and insert is measured on.
bool series_with_buffer_p(const cell& value) {
  // Series types and map!, taken as having a buffer only when payload2 is nonzero.
  return (any_series_p(value.type()) || value.type() == TYPE_MAP) && value.payload2 != 0;
}

using series::count_of;
using series::head_of;

// An index past the tail is moved back to the tail.
void clamp_to_tail(cell& series) {
  // Example: a series at index 7 with 5 values is moved to index 5. A cell with payload2 of 0 is
  // left as it is.
  if (series.payload2 && head_of(series) > count_of(series)) series.payload1 = static_cast<uint32_t>(count_of(series));
}

// Same type and same buffer; their indexes may differ.
bool same_series_p(const cell& a, const cell& b) { return a.type() == b.type() && a.payload2 == b.payload2; }

// A negative part moves the index back by that much (not below 0) and counts what it passed.
int32_t step_back(cell& series, int32_t part) {
  // The negation is done in 64 bits so INT32_MIN does not overflow. Example: part -3 at index 5
  // gives back 3 and index 2; part -8 at index 5 gives back 5 and index 0.
  auto back = static_cast<int32_t>(std::min(-int64_t{part}, int64_t{head_of(series)}));
  series.payload1 = static_cast<uint32_t>(head_of(series) - back);
  return back;
}

// The /part of append and insert, measured on the inserted value. False: nothing to do.
bool insertion_part(cell& value, const cell* part_arg, int32_t& part) {
  // A part of -1 means the whole value is inserted.
  part = -1;
  if (!part_arg) return true;
  // /part needs a value with a buffer to measure on.
  if (!series_with_buffer_p(value)) fire(error_id::script_invalid_part, *part_arg);
  clamp_to_tail(value);
  if (part_arg->type() == TYPE_INTEGER) {
    part = scalar::integer_value(*part_arg);
  } else if (same_series_p(*part_arg, value)) {
    cell end = *part_arg;
    clamp_to_tail(end);
    part = head_of(end) - head_of(value);
  } else {
    invalid_refine_arg("part", *part_arg);
  }
  // A zero part, or a negative one at the head, leaves nothing to insert. The caller then returns
  // without calling the handler.
  if (part == 0 || (part < 0 && head_of(value) == 0)) return false;
  // After this the part is positive, and the value starts where the backward range began.
  if (part < 0) part = step_back(value, part);
  return true;
}

void insertion(const int32_t* positions, bool append) {
  cell* series = arg(0);
  cell* value = arg(1);
  // Insert clamps the target's index; append does not, since it adds at the tail. A port keeps its
  // index.
  if (!append && series->type() != TYPE_PORT) clamp_to_tail(*series);
  int32_t part;
  // positions[0] is /part, [1] is /only and [2] is /dup.
  if (!insertion_part(*value, refinement_cell(positions[0]), part)) return;
  int32_t dup = 1;
  if (cell* dup_arg = refinement_cell(positions[2])) {
    dup = scalar::integer_value(*dup_arg);
    // A /dup count of 0 or less inserts nothing and calls no handler.
    if (dup <= 0) return;
  }
  bool only = refinement_flag(positions[1]);
  if (append)
    actions::append(series, value, {.part = part, .only = only, .dup = dup, .append = true});
  else
    actions::insert(series, value, {.part = part, .only = only, .dup = dup});
}

// The form and mold entries share the budget and the result string. The string is made
// above the arguments, so that the /part cell stays where it is while the handler runs.
template <class Call>
void text_output(int32_t part_position, Call call) {
  cell* part = refinement_cell(part_position);
  // Without /part the budget is effectively unlimited.
  int32_t limit = INT32_MAX;
  if (part) {
    // Unlike insertion, /part here must be an integer; a series position is refused.
    if (part->type() != TYPE_INTEGER) fire(error_id::script_invalid_part, *part);
    limit = scalar::integer_value(*part);
  }
  cell* buffer = stack::push_cell();
  *buffer = unset::value;
  text::make_at(*buffer, 16);
  // A budget of 0 or less skips the handler, so the result is an empty string.
  if (limit > 0) {
    call(stack::arguments(), buffer, part, limit);
    // The handler answers its budget less what it wrote, but the string is still cut to the limit
    // so /part never leaves more than `limit` characters.
    if (part) text::truncate(*buffer, static_cast<uint32_t>(limit));
  }
  stack::set_last(*buffer);
  stack::keep_result();
}

// Key equality of the hash tables. A type whose module does not compare yet keeps the
// tables' own equality.
int32_t keys_equal(const cell& a, const cell& b, int32_t compare_op) {
  // A type with no compare handler falls back to the tables' default comparison.
  if (!datatype::handler_at(a.type(), static_cast<uint32_t>(action_slot::compare)))
    return hashtable::default_compare(a, b, compare_op);
  // The keys are copied because compare takes non-const cells; the logic result becomes 1 or 0.
  cell first = a, second = b;
  return compare(&first, &second, compare_op) ? 1 : 0;
}

}  // namespace

// ---- Lookup ---------------------------------------------------------------------------------

namespace detail {

// Reports a missing handler as an expect-arg error naming the action's first argument.
void missing_handler(uint8_t type, uint32_t slot) { expect_arg(slot, type, describe_action(slot).first_argument); }

}  // namespace detail

void expect_arg(uint32_t slot, uint8_t type, const char* argument) {
  const action_description& action = describe_action(slot);
  // The error carries the action's word, the offending datatype and the argument's word.
  fire(error_id::script_expect_arg, word_named(action.word), datatype_of(type), word_named(argument));
}

// The handler is chosen by the type of the call's first argument.
erased_handler lookup_arg(uint32_t slot) { return lookup_value(stack::arguments(), slot); }

handler_pointer<action_slot::eval_path> lookup_path(const cell* parent, const cell* path, const cell* element,
                                                    int32_t index) {
  erased_handler handler = datatype::handler_at(parent->type(), static_cast<uint32_t>(action_slot::eval_path));
  if (handler) [[likely]]
    return reinterpret_cast<handler_pointer<action_slot::eval_path>>(handler);
  cell type = datatype_of(parent->type());
  // Without a path, the error names only the element that could not be stepped into.
  if (!path) fire(error_id::script_bad_path_type2, *element, type);
  // The error shows a copy of the path cut just after the failing step. Example: at index 1 the
  // tail becomes offset + 2 cells, keeping steps 0 and 1. An index of -1, or a cut that would not
  // shorten it, keeps the whole copy.
  cell cut = *path;
  if (path->payload2) {
    cut.payload2 = copy_series(buffer_of(path->payload2));
    series_buffer* copy = buffer_of(cut.payload2);
    uint32_t tail = copy->offset + static_cast<uint32_t>(index + 1) * sizeof(cell);
    if (index >= 0 && tail < copy->tail) copy->tail = tail;
  }
  fire(error_id::script_bad_path_type, *path, type, cut);
}

// Installs keys_equal as the hash tables' key comparison.
void init() { hashtable::install_key_comparison(keys_equal); }

cell* make(cell* prototype, cell* spec) {
  // A datatype prototype gives its type from payload1, as in make integer!; any other value gives
  // its own type.
  uint8_t type = prototype->type() == TYPE_DATATYPE ? static_cast<uint8_t>(prototype->payload1) : prototype->type();
  return typed<action_slot::make>(type)(prototype, spec, type);
}

cell* to(cell* prototype, cell* spec) {
  uint8_t type = prototype->type() == TYPE_DATATYPE ? static_cast<uint8_t>(prototype->payload1) : prototype->type();
  return typed<action_slot::to>(type)(prototype, spec, type);
}

// ---- Comparison -----------------------------------------------------------------------------

bool compare(cell* value1, cell* value2, int32_t compare_op) {
  int32_t order = typed<action_slot::compare>(value1->type())(value1, value2, compare_op);
  switch (compare_op) {
    // A not-comparable order is nonzero, so it counts as not equal here.
    case op::not_equal: return order != 0;
    case op::lesser:
    case op::lesser_or_equal:
    case op::greater:
    case op::greater_or_equal:
    case op::sort:
    case op::case_sort:
      // Only the ordering and sort ops reject values that cannot be ordered.
      if (order == not_comparable) fire(error_id::script_invalid_compare, *value1, *value2);
      break;
    // The equality ops answer at once, without the check above.
    default: return order == 0;
  }
  switch (compare_op) {
    case op::lesser: return order < 0;
    case op::lesser_or_equal: return order <= 0;
    case op::greater: return order > 0;
    case op::greater_or_equal: return order >= 0;
    default: return order == 0;
  }
}

int32_t compare_value(cell* value1, cell* value2, int32_t compare_op) {
  auto order = [](uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
  uint8_t type = value1->type();
  if (type == value2->type()) {
    switch (type) {
      // Logic values are ordered by the difference of their payload1.
      case TYPE_LOGIC: return static_cast<int32_t>(value1->payload1) - static_cast<int32_t>(value2->payload1);
      case TYPE_NATIVE:
      case TYPE_ACTION:
      // Natives, actions and ops are ordered by payload1, functions and routines by payload3;
      // other types go to their compare handler.
      case TYPE_OP: return order(value1->payload1, value2->payload1);
      case TYPE_FUNCTION:
      case TYPE_ROUTINE: return order(value1->payload3, value2->payload3);
      default: break;
    }
  }
  return typed<action_slot::compare>(type)(value1, value2, compare_op);
}

int32_t get_index_arg(const cell& index) {
  switch (index.type()) {
    case TYPE_INTEGER:
    case TYPE_CHAR: return static_cast<int32_t>(index.payload2);
    // A logic index selects true as 1 and false as 2. Other types answer 0, and the handler then
    // reads the index cell.
    case TYPE_LOGIC: return index.payload1 ? 1 : 2;
    default: return 0;
  }
}

// ---- Stack entries --------------------------------------------------------------------------

namespace entry {

void make(const int32_t*) { result(actions::make(arg(0), arg(1))); }

void random(const int32_t* p) {
  actions::random(arg(0),
                  {.seed = refinement_flag(p[0]), .secure = refinement_flag(p[1]), .only = refinement_flag(p[2])});
}

// The field is the symbol of the word given as the second argument.
void reflect(const int32_t*) { actions::reflect(arg(0), static_cast<int32_t>(word::symbol_of(*arg(1)))); }

void to(const int32_t*) { result(actions::to(arg(0), arg(1))); }

void form(const int32_t* p) {
  text_output(p[0], [](cell* value, cell* buffer, cell* part, int32_t limit) {
    actions::form(value, buffer, part, limit);
  });
}

void mold(const int32_t* p) {
  // Positions 0 to 2 are /only, /all and /flat; position 3 is /part.
  mold_options options{.only = refinement_flag(p[0]), .all = refinement_flag(p[1]), .flat = refinement_flag(p[2])};
  text_output(p[3], [&](cell* value, cell* buffer, cell* part, int32_t limit) {
    options.part = part;
    actions::mold(value, buffer, options, limit);
  });
}

void eval_path(const int32_t* p) {
  // When p[0] is nonzero, the third argument is passed as the value. There is no container and no
  // previous step, the index is -1, and the step is marked last.
  result(actions::eval_path(arg(0), arg(1), p[0] ? arg(2) : nullptr, nullptr, nullptr, nullptr, -1, {.last = true}));
}

// p[0] carries the comparison op itself, not a refinement position.
void compare(const int32_t* p) { stack::set_last(logic::value_of(actions::compare(arg(0), arg(1), p[0]))); }

void absolute(const int32_t*) { call_without_arguments(action_slot::absolute); }
void add(const int32_t*) { call_without_arguments(action_slot::add); }
void divide(const int32_t*) { call_without_arguments(action_slot::divide); }
void multiply(const int32_t*) { call_without_arguments(action_slot::multiply); }
void negate(const int32_t*) { actions::negate(arg(0)); }
void power(const int32_t*) { call_without_arguments(action_slot::power); }
void remainder(const int32_t*) { call_without_arguments(action_slot::remainder); }

void round(const int32_t* p) {
  actions::round(arg(0), {.scale = refinement_cell(p[0]),
                          .even = refinement_flag(p[1]),
                          .down = refinement_flag(p[2]),
                          .half_down = refinement_flag(p[3]),
                          .floor = refinement_flag(p[4]),
                          .ceiling = refinement_flag(p[5]),
                          .half_ceiling = refinement_flag(p[6])});
}

void subtract(const int32_t*) { call_without_arguments(action_slot::subtract); }
void even_p(const int32_t*) { stack::set_last(logic::value_of(actions::even_p(arg(0)))); }
void odd_p(const int32_t*) { stack::set_last(logic::value_of(actions::odd_p(arg(0)))); }
void and_(const int32_t*) { call_without_arguments(action_slot::and_); }
void complement(const int32_t*) { result(actions::complement(arg(0))); }
void or_(const int32_t*) { call_without_arguments(action_slot::or_); }
void xor_(const int32_t*) { call_without_arguments(action_slot::xor_); }

void append(const int32_t* p) {
  // Without /part, /only and /dup, the common appends need none of the general machinery.
  if (p[0] < 0 && p[1] == -1 && p[2] < 0) {
    cell& series = *arg(0);
    if (series.type() == TYPE_BLOCK ? block::append_in_place(series, *arg(1))
                                    : string::append_in_place(series, *arg(1)))
      return;
  }
  insertion(p, true);
}
void at(const int32_t*) { call_without_arguments(action_slot::at); }
void back(const int32_t*) { call_without_arguments(action_slot::back); }

void change(const int32_t* p) {
  cell* series = arg(0);
  // Ports and images keep their index: it is never clamped and never moved back by a negative
  // part.
  bool movable = series->type() != TYPE_PORT && series->type() != TYPE_IMAGE;
  if (movable) clamp_to_tail(*series);
  int32_t part = -1;
  if (cell* range = refinement_cell(p[0])) {
    if (range->type() == TYPE_INTEGER) {
      part = scalar::integer_value(*range);
    } else if (movable && same_series_p(*range, *series)) {
      cell end = *range;
      clamp_to_tail(end);
      part = head_of(end) - head_of(*series);
    } else {
      invalid_refine_arg("part", *range);
    }
    // For a port or image, a negative part becomes 0.
    if (part < 0) part = movable ? step_back(*series, part) : 0;
  }
  int32_t dup = 1;
  if (cell* dup_arg = refinement_cell(p[2])) {
    dup = scalar::integer_value(*dup_arg);
    // A /dup count of 0 or less changes nothing.
    if (dup <= 0) return;
  }
  actions::change(series, arg(1), part, refinement_flag(p[1]), dup);
}

void clear(const int32_t*) { actions::clear(arg(0)); }

void copy(const int32_t* p) {
  cell* types = refinement_cell(p[2]);
  // /types accepts only a datatype or a typeset; anything else fires expect-arg naming "kind".
  if (types && types->type() != TYPE_DATATYPE && types->type() != TYPE_TYPESET)
    expect_arg(static_cast<uint32_t>(action_slot::copy), types->type(), "kind");
  cell* part = refinement_cell(p[0]);
  bool deep = refinement_flag(p[1]);
  // An unset cell is pushed for the handler to fill with the copy.
  cell* target = stack::push_cell();
  *target = unset::value;
  result(actions::copy(arg(0), target, part, deep, types));
}

void find(const int32_t* p) { result(actions::find(arg(0), arg(1), search_refinements(p, true))); }

void head(const int32_t*) { call_without_arguments(action_slot::head); }
void head_p(const int32_t*) { call_without_arguments(action_slot::head_p); }
void index_p(const int32_t*) { call_without_arguments(action_slot::index_p); }
void insert(const int32_t* p) { insertion(p, false); }

void length_p(const int32_t*) {
  int32_t length = actions::length_p(arg(0));
  // A length of -1 answers none.
  stack::set_last(length == -1 ? none::value : scalar::integer(length));
}

void move(const int32_t* p) { result(actions::move(arg(0), arg(1), refinement_cell(p[0]))); }
void next(const int32_t*) { call_without_arguments(action_slot::next); }
// The handler gets the index both as a number and as the original cell.
void pick(const int32_t*) { result(actions::pick(arg(0), get_index_arg(*arg(1)), arg(1))); }

void poke(const int32_t*) {
  actions::poke(arg(0), get_index_arg(*arg(1)), arg(2), arg(1));
  // poke answers the value it stored.
  stack::set_last(*arg(2));
}

void put(const int32_t* p) { result(actions::put(arg(0), arg(1), arg(2), refinement_flag(p[0]))); }
void remove(const int32_t* p) { actions::remove(arg(0), refinement_cell(p[0]), refinement_cell(p[1])); }
void reverse(const int32_t* p) { actions::reverse(arg(0), refinement_cell(p[0]), refinement_cell(p[1])); }

void select(const int32_t* p) {
  // A map! heeds only /case and /same: its lookup needs no options gathered.
  if (hashtable::map_keys() && arg(0)->type() == TYPE_MAP)
    return result(map::select_key(*arg(0), *arg(1), refinement_flag(p[2]), refinement_flag(p[3])));
  result(actions::select(arg(0), arg(1), search_refinements(p, false)));
}

void sort(const int32_t* p) {
  result(actions::sort(arg(0), {.case_sensitive = refinement_flag(p[0]),
                                .skip = refinement_cell(p[1]),
                                .comparator = refinement_cell(p[2]),
                                .part = refinement_cell(p[3]),
                                .all = refinement_flag(p[4]),
                                .reverse = refinement_flag(p[5]),
                                .stable = refinement_flag(p[6])}));
}

void skip(const int32_t*) { call_without_arguments(action_slot::skip); }
void swap(const int32_t*) { actions::swap(arg(0), arg(1)); }
void tail(const int32_t*) { call_without_arguments(action_slot::tail); }
void tail_p(const int32_t*) { call_without_arguments(action_slot::tail_p); }

void take(const int32_t* p) {
  // Position 0 is /part, 1 is /deep and 2 is /last.
  result(actions::take(arg(0), refinement_cell(p[0]), {.deep = refinement_flag(p[1]), .last = refinement_flag(p[2])}));
}

void trim(const int32_t* p) {
  actions::trim(arg(0), {.head = refinement_flag(p[0]),
                         .tail = refinement_flag(p[1]),
                         .auto_ = refinement_flag(p[2]),
                         .lines = refinement_flag(p[3]),
                         .all = refinement_flag(p[4]),
                         .with = refinement_cell(p[5])});
}

void create(const int32_t*) { result(actions::create(arg(0))); }
void close(const int32_t*) { result(actions::close(arg(0))); }
void delete_(const int32_t*) { result(actions::delete_(arg(0))); }
// The field's new value is the third argument; p[0] sets case-sensitive matching.
void modify(const int32_t* p) { actions::modify(arg(0), arg(1), arg(2), refinement_flag(p[0])); }

void open(const int32_t* p) {
  result(actions::open(arg(0), {.new_ = refinement_flag(p[0]),
                                .read = refinement_flag(p[1]),
                                .write = refinement_flag(p[2]),
                                .seek = refinement_flag(p[3]),
                                .allow = refinement_cell(p[4])}));
}

void open_p(const int32_t*) { result(actions::open_p(arg(0))); }
void query(const int32_t*) { result(actions::query(arg(0))); }

void read(const int32_t* p) {
  result(actions::read(arg(0), {.part = refinement_cell(p[0]),
                                .seek = refinement_cell(p[1]),
                                .binary = refinement_flag(p[2]),
                                .lines = refinement_flag(p[3]),
                                .info = refinement_flag(p[4]),
                                .as = refinement_cell(p[5])}));
}

void rename(const int32_t*) { result(actions::rename(arg(0), arg(1))); }
void update(const int32_t*) { result(actions::update(arg(0))); }

void write(const int32_t* p) {
  // The options follow the write spec's order: flags at positions 0 to 3, then cells at 4 to 7.
  result(actions::write(arg(0), arg(1), {.binary = refinement_flag(p[0]),
                                         .lines = refinement_flag(p[1]),
                                         .info = refinement_flag(p[2]),
                                         .append = refinement_flag(p[3]),
                                         .part = refinement_cell(p[4]),
                                         .seek = refinement_cell(p[5]),
                                         .allow = refinement_cell(p[6]),
                                         .as = refinement_cell(p[7])}));
}

}  // namespace entry

}  // namespace tav::actions
