// Natives table: registration of the 107 entries in their fixed order, the check-flag argument
// checks and the loop-count helpers.
#include "interpreter/natives.hpp"

#include <iterator>

#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/series.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter.hpp"
#include "io/tavbin.hpp"
#include "runtime/collector.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"

namespace tav::natives {

namespace {

// The entry of each native, built from the TAV_NATIVES list in its order; register_entries copies
// them from slot 1 on, so the native of index k lands in slot k.
constexpr entry entries_in_order[] = {
#define TAV_NATIVE_ENTRY(index, name, word, spec) &name##_stack,
    TAV_NATIVES(TAV_NATIVE_ENTRY)
#undef TAV_NATIVE_ENTRY
};
// Keeps the list at native_count cells, so init registers exactly 107 entries and never reads past
// the array.
static_assert(std::size(entries_in_order) == native_count);

// The same order as the entries, so word_of finds index k at position k - 1.
constexpr const char* words_in_order[] = {
#define TAV_NATIVE_WORD(index, name, word, spec) word,
    TAV_NATIVES(TAV_NATIVE_WORD)
#undef TAV_NATIVE_WORD
};

// Each index appears once and in order.
constexpr bool indexes_in_order() {
  // Expands to one comparison per native: indexes listed as 1, 2, 4 fail at the third, and a
  // duplicate fails where it repeats.
  uint32_t expected = 1;
#define TAV_NATIVE_INDEX(index, name, word, spec) \
  if (index != expected++) return false;
  TAV_NATIVES(TAV_NATIVE_INDEX)
#undef TAV_NATIVE_INDEX
  return true;
}
static_assert(indexes_in_order());

// The native! values the interpreter has built argument lists for, by index.
cell known[table_slots + 1];

}  // namespace

// Any index outside 1 to 107, such as 0 or 108, gives the empty string.
const char* word_of(uint32_t index) { return index >= 1 && index <= native_count ? words_in_order[index - 1] : ""; }

void init() {
  // init may run more than once, but the known cells are added to the collector's roots only on
  // the first run.
  static bool rooted = false;
  if (!rooted) {
    collector::add_root_range(known, table_slots + 1);
    rooted = true;
  }
  for (cell& value : known) value = none::value;
  // Every slot is cleared, including slots 108 to 120 filled by earlier registrations, and
  // registration starts again at slot 1.
  for (entry& slot : table::entries_) slot = nullptr;
  table::next_free_ = 1;
  make_print_buffer();
  register_entries(native_count, entries_in_order);
  // tavbin reads the table's bound when it needs it, so entries registered later are counted too.
  tavbin::set_natives_bound([] { return table::next_free(); });
}

void register_entries(uint32_t count, const entry* entries) {
  // After init next_free is 108: registering 3 entries fills slots 108 to 110 and leaves it at
  // 111.
  for (uint32_t i = 0; i < count; ++i) table::entries_[table::next_free_++] = entries[i];
}

// ---- Argument checks ------------------------------------------------------------------------

void note_arguments(uint32_t index, const cell& native) {
  if (index >= 1 && index <= table_slots) known[index] = native;
}

void check_typesets(uint32_t index, const int32_t* parameters) {
  // With no native noted for the index, nothing is checked.
  if (index < 1 || index > table_slots || known[index].type() != TYPE_NATIVE) return;
  const cell native = known[index];
  const cell list = interpreter::build_arguments(native);
  uint32_t position = 0;  // among its spec's words, for the error
  int32_t next = 0;       // argument cell of the next fixed argument, -1 while a refinement is absent
  uint32_t refinement = 0;
  for (uint32_t i = 0; i < series::buffer(list)->count(); ++i) {
    const cell entry = series::buffer(list)->cells()[i];
    if (entry.type() == TYPE_REFINEMENT) {
      // A refinement's parameter is -1 when it is absent, which skips its arguments; otherwise the
      // check reads them from its first argument cell.
      next = parameters[++refinement];
      ++position;
      continue;
    }
    if (entry.type() != TYPE_TYPESET || ((entry.header >> 20) & 3) == 3) continue;
    ++position;
    if (next < 0) continue;
    // Arguments are consumed in frame order, one per typeset counted.
    const cell& value = stack::arguments()[next++];
    if (typeset::has_type(entry, value.type())) continue;
    cell datatype, argument = none::value;
    datatype::make_at(datatype, value.type());
    series_buffer* spec = buffer_of(native::spec_of(native));
    // Finds the spec word at the same position by counting words and refinements: for [a /only b],
    // position 3 is b.
    uint32_t seen = 0;
    for (uint32_t k = 0; k < spec->count(); ++k) {
      uint8_t type = spec->cells()[k].type();
      if (type != TYPE_WORD && type != TYPE_GET_WORD && type != TYPE_LIT_WORD && type != TYPE_REFINEMENT) continue;
      if (++seen == position) {
        argument = spec->cells()[k];
        set_type(argument, TYPE_WORD);
      }
    }
    // Only the first argument outside its typeset raises.
    fire(error_id::script_expect_arg, *word::load(word_of(index)), datatype, argument);
  }
}

// ---- Loop counts ----------------------------------------------------------------------------

void coerce_value(cell& value) {
  if (value.type() != TYPE_FLOAT) return;
  // Checked before the cast, since casting a float outside the int32 range is undefined.
  if (integer::float_out_of_range_p(value)) fire(error_id::script_out_of_range, value);
  // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
  value = scalar::integer(static_cast<int32_t>(scalar::float_value(value)));
}

}  // namespace tav::natives
