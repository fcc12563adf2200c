// Ties of system code: the callables that the words of boot-made function bodies named when
// start-up ended, kept beside the code (never in its cells), so a script that redefines `append`
// or `to` changes nothing that the system's own functions do.
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/decoded.hpp"
#include "interpreter/interpreter_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/series.hpp"

namespace tav::interpreter {
namespace {

// The global context's values when start-up last tied: a place is tied to the value of its
// word's slot here when that is a callable.
cell tied_values{TYPE_NONE, 0, 0, 0};
// The function list walked so far: start-up ties after each of its steps, and each tying walks
// only the functions added since.
cell walked_list{TYPE_NONE, 0, 0, 0};
uint32_t walked = 0;

// A walked series carries the flag `tied`, and its places are its global words and get-words:
// the place's slot follows from the word in it, as global words are only ever added and a
// running body is never changed, so nothing is kept beside the code.

bool tied_kind_p(uint8_t type) {
  return type == TYPE_NATIVE || type == TYPE_ACTION || type == TYPE_FUNCTION || type == TYPE_ROUTINE ||
         type == TYPE_OP;
}

// The slot of a word bound in the global context: its cached index while that slot holds the
// word's own symbol, else the slot found by its symbol; -1 when it has none. Global words are
// only ever added, so a slot once found stays the word's.
[[gnu::always_inline]] inline int32_t global_slot(const cell& word) {
  // The global word list's block is found once: every word of system code comes here.
  series_buffer* words = buffer_of(context::words_block(context::global()));
  int32_t position = word::index_of(word);
  if (position < 0 || static_cast<uint32_t>(position) >= words->count() ||
      word::symbol_of(words->cells()[position]) != word::symbol_of(word)) {
    position = context::find_word(context::global(), word::symbol_of(word), true);
    words = buffer_of(context::words_block(context::global()));
  }
  return position < 0 ? -1 : word::index_of(words->cells()[position]);
}

// Every block and paren of the bodies, and every path, flagged, walked without recursion
// through a block of the series still to see, which starts with the bodies.
void flag_series(const cell& pending) {
  for (uint32_t next = 0; next < series::buffer(pending)->count(); ++next) {
    // Loaded source is a tree: no series is met twice.
    const node_id node = series::node_of(series::buffer(pending)->cells()[next]);
    buffer_of(node)->flags |= series_flag::tied;
    for (uint32_t i = 0; i < buffer_of(node)->count(); ++i) {
      const cell value = buffer_of(node)->cells()[i];
      switch (value.type()) {
        case TYPE_BLOCK:
        case TYPE_PAREN:
        case TYPE_PATH:
        case TYPE_GET_PATH: block::append_cell(pending, value); break;
        default: break;
      }
    }
  }
}

// The system-code bodies of the functions added to the list since the last walk.
void walk_new_functions(const cell& list) {
  if (walked_list.type() != TYPE_BLOCK || series::node_of(walked_list) != series::node_of(list) ||
      walked > series::buffer(list)->count())
    walked = 0;
  walked_list = list;
  cell* saved = stack::top();
  cell* pending = stack::push_cell();  // rooted while the walk allocates
  *pending = none::value;
  block::make_at(*pending, 64);
  for (; walked < series::buffer(list)->count(); ++walked) {
    const cell function = series::buffer(list)->cells()[walked];
    const cell body = function::running_body(function);
    if (body.type() != TYPE_BLOCK || !system_code_p(body)) continue;
    block::append_cell(*pending, body);
  }
  flag_series(*pending);
  stack::top() = saved;
}

// The callables the global context's slots hold now; none in every other slot, so that
// nothing else is kept alive.
void take_values() {
  const node_id values = context::values_node(context::global());
  const uint32_t count = values ? buffer_of(values)->count() : 0;
  block::make_at(tied_values, static_cast<int32_t>(count));
  if (!count) return;
  cell* taken = series::buffer(tied_values)->cells();
  std::memcpy(taken, buffer_of(values)->cells(), count * sizeof(cell));
  for (uint32_t i = 0; i < count; ++i)
    if (!tied_kind_p(taken[i].type())) taken[i] = none::value;
  block::set_tail_at(tied_values, count);
}

}  // namespace

void tie_system_code(const cell& functions) {
  static bool rooted = false;
  if (!rooted) {
    collector::add_root(&tied_values);
    collector::add_root(&walked_list);
  }
  rooted = true;
  tied_values = none::value;
  walk_new_functions(functions);
  take_values();
  // The forms of system code call what it was tied to: each is made again for the new ties.
  decoded::reset();
}

namespace {

[[gnu::always_inline]] inline cell* tie_of(const cell& word) {
  if ((word.type() != TYPE_WORD && word.type() != TYPE_GET_WORD) || word::context_of(word) != context::global() ||
      tied_values.type() != TYPE_BLOCK)
    return nullptr;
  const int32_t slot = global_slot(word);
  series_buffer* values = series::buffer(tied_values);
  if (slot < 0 || static_cast<uint32_t>(slot) >= values->count()) return nullptr;
  cell* value = values->cells() + slot;
  return tied_kind_p(value->type()) ? value : nullptr;
}

}  // namespace

cell* detail::tied_word_value(const cell& word) { return tie_of(word); }

cell* detail::tied_value(node_id node, uint32_t index) {
  series_buffer* series = buffer_of(node);
  if (!(series->flags & series_flag::tied) || index >= series->count()) return nullptr;
  return tie_of(series->cells()[index]);
}

}  // namespace tav::interpreter
