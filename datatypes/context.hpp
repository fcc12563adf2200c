// Contexts: word lists and value slots, lookup and binding of words, the global context
// and the root block.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"
#include "runtime/memory.hpp"

namespace tav::context {

inline constexpr uint32_t kind_global = 0, kind_function = 1, kind_object = 2;
inline constexpr uint32_t kind_shift = 11;
inline constexpr uint32_t global_capacity = 4000;
inline constexpr uint32_t root_capacity = 8697;

// Runtime roots: the root block (a fixed block! that keeps values reachable) and the global
// context's node. Only `init_global` makes them.
class runtime_roots {
 public:
  static const cell& root() { return root_; }
  static node_id global() { return global_; }

 private:
  friend void init_global();
  static inline constinit cell root_{unset_header, 0, 0, 0};
  static inline constinit node_id global_ = 0;
};
inline const cell& root() { return runtime_roots::root(); }
inline node_id global() { return runtime_roots::global(); }
// The start-up collection flag, under which interned words are also appended to the root block.
namespace detail {
inline bool collecting_at_start = false;
}
inline bool collecting_at_start_p() { return detail::collecting_at_start; }
inline void collect_at_start(bool on) { detail::collecting_at_start = on; }

// Makes the root block and the global context (4,000 slots), and makes them collector roots.
// Called again, it empties the root block and makes a new, empty global context.
void init_global();
// Counts the global contexts made, so that a cache of global slots knows when it went stale.
uint32_t global_generation();

// The two cells of a context series: the context! cell and `self`.
inline cell* cell_of(node_id context) { return buffer_of(context)->cells(); }
inline cell* self_of(node_id context) { return buffer_of(context)->cells() + 1; }
inline uint32_t kind_of(node_id context) {
  return (cell_of(context)->header & cell_flag::context_kind_mask) >> kind_shift;
}
// Node of the values series of a context that is no frame, 0 while it has none.
inline node_id values_node_of(const cell& context_cell) { return context_cell.payload2; }
inline node_id values_node(node_id context) { return values_node_of(*cell_of(context)); }
// Where the values of the context! cell's context are: for a frame context (stack_values), the
// argument stack index of its first value plus one while its function runs, else 0; for any
// other, its values node.
inline uint32_t values_reference(const cell& context_cell) { return context_cell.payload2; }
inline void set_values_reference(cell& context_cell, uint32_t reference) { context_cell.payload2 = reference; }
inline bool stack_values_p(const cell& context_cell) { return (context_cell.header & cell_flag::stack_values) != 0; }
// Node of the word list (a hash table of kind symbol) and of its block of word cells.
inline node_id word_list_of(const cell& context_cell) { return context_cell.payload1; }
node_id word_list(node_id context);
node_id words_block(node_id context);
uint32_t word_count(node_id context);
// Word cell / value cell N (0-based). Values of a frame context live on the argument stack
// while its function runs; without a frame they are null.
cell* word_at(node_id context, uint32_t index);
cell* values(node_id context);
cell* value_at(node_id context, uint32_t index);

node_id create(uint32_t size, bool frame, bool flag, node_id source, uint32_t kind);
node_id make(const cell& spec, bool frame, bool flag, uint32_t kind);
node_id clone(cell& owner, uint32_t kind);

int32_t find_word(node_id context, uint32_t symbol, bool case_insensitive);
// The slot the word names in the context: its own index while the word list holds its symbol
// there, else the slot its symbol is found at; -1 when the context has no such word.
int32_t word_slot(const cell& word, node_id context);
int32_t find_or_add(node_id context, uint32_t symbol, bool case_insensitive, int32_t& index);
int32_t add_word(node_id context, const cell& word);
cell* add_with(node_id context, const cell& word, const cell& value);
cell* put(node_id context, const cell& word, const cell& value);
cell* add_global(uint32_t symbol, bool case_insensitive, bool fresh_copy);
// The value of the symbol (case variants match), null when absent; a frame context is
// looked up in the global context.
cell* find_value(node_id context, uint32_t symbol);

cell* get_in(const cell& word, node_id context);
cell* get(const cell& word);
cell* set_in(cell& word, const cell& value, node_id context, bool notify);
cell* set(cell& word, const cell& value);
int32_t bind_word(node_id context, cell& word);
cell* bind(cell& block, node_id context, bool self_handling);
bool collect_set_words(node_id context, cell& block);

// The owner's on-change hook: called by `set_in` when an object with change handling is
// written through a word (word, old value, new value).
using change_notifier = void (*)(node_id context, const cell& word, const cell& old_value, const cell& new_value);
void set_change_notifier(change_notifier notifier);

void init();

}  // namespace tav::context
