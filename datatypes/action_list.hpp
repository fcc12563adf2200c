// The 62 actions: one list fixing each action's slot, its word, the word of its first
// argument, how it is dispatched and the signature of every datatype's handler for it.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav {

// The refinements of find and select (select has no /tail and no /match), of round and of trim,
// in the order of the actions' specs. A cell of an absent refinement is a null pointer.
struct find_options {
  cell* part = nullptr;
  bool only = false;
  bool case_sensitive = false;
  bool same = false;
  bool any = false;
  cell* with = nullptr;
  cell* skip = nullptr;
  bool last = false;
  bool reverse = false;
  bool tail = false;
  bool match = false;
};

struct round_options {
  cell* scale = nullptr;
  bool even = false;
  bool down = false;
  bool half_down = false;
  bool floor = false;
  bool ceiling = false;
  bool half_ceiling = false;
};

struct trim_options {
  bool head = false;
  bool tail = false;
  bool auto_ = false;
  bool lines = false;
  bool all = false;
  cell* with = nullptr;
};

// The refinements of mold, and the nesting level a molded new line is indented to (the budget
// of /part is the handler's `limit` argument, which it answers less what it wrote).
struct mold_options {
  bool only = false;
  bool all = false;
  bool flat = false;
  cell* part = nullptr;
  int32_t indent = 0;

  // The options of a value molded inside this one, at the given level: /only applies to the
  // outermost value alone.
  mold_options nested(int32_t level) const { return {.all = all, .flat = flat, .part = part, .indent = level}; }
};

// The refinements of random, of take, and of insert and append (/part's budget, -1 when absent;
// /dup's count, 1 when absent); `append` puts the values at the tail, as the append action does.
struct random_options {
  bool seed = false;
  bool secure = false;
  bool only = false;
};

struct take_options {
  bool deep = false;
  bool last = false;
};

struct insert_options {
  int32_t part = -1;
  bool only = false;
  int32_t dup = 1;
  bool append = false;
};

// How eval-path and set-path take one step of a path: case-sensitive selection, a get-path (a
// function reached is not called), the path's last step, and a changed scalar stored back into
// the value that holds it.
struct path_step_options {
  bool case_sensitive = false;
  bool get = false;
  bool last = false;
  bool store_back = false;
};

// The refinements of sort, open, read and write, in the order of their specs.
struct sort_options {
  bool case_sensitive = false;
  cell* skip = nullptr;
  cell* comparator = nullptr;
  cell* part = nullptr;
  bool all = false;
  bool reverse = false;
  bool stable = false;
};

struct open_options {
  bool new_ = false;
  bool read = false;
  bool write = false;
  bool seek = false;
  cell* allow = nullptr;
};

struct read_options {
  cell* part = nullptr;
  cell* seek = nullptr;
  bool binary = false;
  bool lines = false;
  bool info = false;
  cell* as = nullptr;
};

struct write_options {
  bool binary = false;
  bool lines = false;
  bool info = false;
  bool append = false;
  cell* part = nullptr;
  cell* seek = nullptr;
  cell* allow = nullptr;
  cell* as = nullptr;
};

// slot, C++ name, word, first argument's word, dispatch, handler signature.
// Dispatch: D a typed dispatcher `actions::<name>` is derived from the signature; C the typed
// dispatcher is written by hand (make, to, compare); S no typed dispatcher: the stack entry
// calls the handler without arguments and the handler reads the argument stack; N neither a
// typed dispatcher nor a stack entry (set-path: setting goes through eval-path).
// A cell argument of an absent refinement is a null pointer.
#define TAV_ACTIONS(X)                                                                                              \
  X(1, make, "make", "type", C, cell*(cell* prototype, cell* spec, int32_t type))                                    \
  X(2, random, "random", "value", D, cell*(cell* value, random_options options))                                     \
  X(3, reflect, "reflect", "value", D, cell*(cell* value, int32_t field))                                            \
  X(4, to, "to", "type", C, cell*(cell* prototype, cell* spec, int32_t type))                                        \
  X(5, form, "form", "value", D, int32_t(cell* value, cell* buffer, cell* part, int32_t limit))                      \
  X(6, mold, "mold", "value", D, int32_t(cell* value, cell* buffer, const mold_options& options, int32_t limit))    \
  X(7, eval_path, "eval-path", "parent", D,                                                                          \
    cell*(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous, int32_t index,      \
          path_step_options options))                                                                                \
  X(8, set_path, "set-path", "parent", N,                                                                            \
    cell*(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous, int32_t index,      \
          path_step_options options))                                                                                \
  X(9, compare, "compare", "value1", C, int32_t(cell* value1, cell* value2, int32_t op))                             \
  X(10, absolute, "absolute", "value", S, cell*())                                                                   \
  X(11, add, "add", "value1", S, cell*())                                                                            \
  X(12, divide, "divide", "value1", S, cell*())                                                                      \
  X(13, multiply, "multiply", "value1", S, cell*())                                                                  \
  X(14, negate, "negate", "number", D, cell*(cell* number))                                                          \
  X(15, power, "power", "number", S, cell*())                                                                        \
  X(16, remainder, "remainder", "value1", S, cell*())                                                                \
  X(17, round, "round", "n", D, cell*(cell* n, const round_options& options))                                        \
  X(18, subtract, "subtract", "value1", S, cell*())                                                                  \
  X(19, even_p, "even?", "number", D, bool(cell* number))                                                            \
  X(20, odd_p, "odd?", "number", D, bool(cell* number))                                                              \
  X(21, and_, "and~", "value1", S, cell*())                                                                          \
  X(22, complement, "complement", "value", D, cell*(cell* value))                                                    \
  X(23, or_, "or~", "value1", S, cell*())                                                                            \
  X(24, xor_, "xor~", "value1", S, cell*())                                                                          \
  X(25, append, "append", "series", D, cell*(cell* series, cell* value, insert_options options))                     \
  X(26, at, "at", "series", S, cell*())                                                                              \
  X(27, back, "back", "series", S, cell*())                                                                          \
  X(28, change, "change", "series", D, cell*(cell* series, cell* value, int32_t part, bool only, int32_t dup))       \
  X(29, clear, "clear", "series", D, cell*(cell* series))                                                            \
  X(30, copy, "copy", "value", D, cell*(cell* value, cell* result, cell* part, bool deep, cell* types))              \
  X(31, find, "find", "series", D, cell*(cell* series, cell* value, const find_options& options))                    \
  X(32, head, "head", "series", S, cell*())                                                                          \
  X(33, head_p, "head?", "series", S, cell*())                                                                       \
  X(34, index_p, "index?", "series", S, cell*())                                                                     \
  X(35, insert, "insert", "series", D, cell*(cell* series, cell* value, insert_options options))                     \
  X(36, length_p, "length?", "series", D, int32_t(cell* series))                                                     \
  X(37, move, "move", "origin", D, cell*(cell* origin, cell* target, cell* part))                                    \
  X(38, next, "next", "series", S, cell*())                                                                          \
  X(39, pick, "pick", "series", D, cell*(cell* series, int32_t index, cell* index_cell))                             \
  X(40, poke, "poke", "series", D, cell*(cell* series, int32_t index, cell* value, cell* index_cell))                \
  X(41, put, "put", "series", D, cell*(cell* series, cell* key, cell* value, bool case_sensitive))                   \
  X(42, remove, "remove", "series", D, cell*(cell* series, cell* part, cell* key))                                   \
  X(43, reverse, "reverse", "series", D, cell*(cell* series, cell* part, cell* skip))                                \
  X(44, select, "select", "series", D, cell*(cell* series, cell* value, const find_options& options))                \
  X(45, sort, "sort", "series", D, cell*(cell* series, const sort_options& options))                                 \
  X(46, skip, "skip", "series", S, cell*())                                                                          \
  X(47, swap, "swap", "series1", D, cell*(cell* series1, cell* series2))                                             \
  X(48, tail, "tail", "series", S, cell*())                                                                          \
  X(49, tail_p, "tail?", "series", S, cell*())                                                                       \
  X(50, take, "take", "series", D, cell*(cell* series, cell* part, take_options options))                            \
  X(51, trim, "trim", "series", D, cell*(cell* series, const trim_options& options))                                 \
  X(52, create, "create", "port", D, cell*(cell* port))                                                              \
  X(53, close, "close", "port", D, cell*(cell* port))                                                                \
  X(54, delete_, "delete", "port", D, cell*(cell* port))                                                             \
  X(55, modify, "modify", "target", D, cell*(cell* target, cell* field, cell* value, bool case_sensitive))           \
  X(56, open, "open", "port", D, cell*(cell* port, const open_options& options))                                     \
  X(57, open_p, "open?", "port", D, cell*(cell* port))                                                               \
  X(58, query, "query", "target", D, cell*(cell* target))                                                            \
  X(59, read, "read", "source", D, cell*(cell* source, const read_options& options))                                 \
  X(60, rename, "rename", "from", D, cell*(cell* from, cell* to))                                                    \
  X(61, update, "update", "port", D, cell*(cell* port))                                                              \
  X(62, write, "write", "destination", D, cell*(cell* destination, cell* data, const write_options& options))

enum class action_slot : uint8_t {
#define TAV_ACTION_ENUM(slot, name, word, first, dispatch, signature) name = slot,
  TAV_ACTIONS(TAV_ACTION_ENUM)
#undef TAV_ACTION_ENUM
};

inline constexpr uint32_t action_count = 62;

namespace action_detail {
#define TAV_ACTION_COUNT(slot, name, word, first, dispatch, signature) +1
inline constexpr uint32_t listed = 0 TAV_ACTIONS(TAV_ACTION_COUNT);
#undef TAV_ACTION_COUNT
static_assert(listed == action_count);

template <action_slot Slot>
struct signature_of;
#define TAV_ACTION_SIGNATURE(slot, name, word, first, dispatch, signature) \
  template <>                                                             \
  struct signature_of<action_slot::name> {                                \
    using type = signature;                                               \
  };
TAV_ACTIONS(TAV_ACTION_SIGNATURE)
#undef TAV_ACTION_SIGNATURE
}  // namespace action_detail

// The function type a datatype's handler for the slot must have.
template <action_slot Slot>
using handler_signature = typename action_detail::signature_of<Slot>::type;
template <action_slot Slot>
using handler_pointer = handler_signature<Slot>*;

// Handlers are kept type-erased in the tables and called back through their slot's type.
using erased_handler = void (*)();

struct action_description {
  const char* word;
  const char* first_argument;
};

inline constexpr auto action_descriptions = [] {
  struct table {
    action_description rows[action_count + 1];
  } result{};
#define TAV_ACTION_ROW(slot, name, word, first, dispatch, signature) result.rows[slot] = {word, first};
  TAV_ACTIONS(TAV_ACTION_ROW)
#undef TAV_ACTION_ROW
  return result;
}();

constexpr const action_description& describe_action(uint32_t slot) { return action_descriptions.rows[slot]; }

}  // namespace tav
