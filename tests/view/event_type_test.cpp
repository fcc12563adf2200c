// event!: the registration of type 54 at start-up, and events read through dispatch records
// while their dispatch runs and after it.
#include <gtest/gtest.h>

#include <string>

#include "boot/boot_fixture.hpp"
#include "boot/vocabulary.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/values.hpp"
#include "view/backends/terminal/dispatch_records.hpp"
#include "view/backends/terminal/event_type.hpp"

namespace tav::testing {
namespace {

// Counts handlers over slots 1 through action_count inclusive, so slot 0 is never looked at; for
// event! it should give 0 before start-up and 6 after.
uint32_t handlers_of(uint8_t type) {
  uint32_t count = 0;
  for (uint32_t slot = 1; slot <= action_count; ++slot)
    if (datatype::handler_at(type, slot)) ++count;
  return count;
}

// Converts the enum to the slot number handler_at takes; true only when a handler is registered in
// that slot.
bool handled_p(uint8_t type, action_slot slot) {
  return datatype::handler_at(type, static_cast<uint32_t>(slot)) != nullptr;
}

// Run first: the runtime alone leaves type 54 without actions, start-up's GUI step gives it its six.
TEST(event_registration, event_is_registered_last_by_start_up_with_six_actions) {
  EXPECT_STREQ(datatype::type_name(TYPE_EVENT).name, "event!");
  // event_dispatch's SetUpTestSuite also calls define_vocabulary, so this count of 0 holds only
  // while that suite has not yet run in the process.
  EXPECT_EQ(handlers_of(TYPE_EVENT), 0u);
  boot::define_vocabulary();
  // With 54 as the highest id after start-up, no type is registered after event!.
  EXPECT_EQ(datatype::max_type_id(), 54u);
  EXPECT_EQ(handlers_of(TYPE_EVENT), 6u);
  for (action_slot slot : {action_slot::make, action_slot::form, action_slot::mold, action_slot::eval_path,
                           action_slot::compare, action_slot::pick})
    EXPECT_TRUE(handled_p(TYPE_EVENT, slot));
  // The make action reached from script, not only through handler_at.
  EXPECT_EQ(result_of("type? make event! [type: 'time]"), "event!");
}

// The vocabulary is defined once for the whole suite, so every test here starts with event! and
// its actions in place.
class event_dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { boot::define_vocabulary(); }

  // The event in the global word `ev`, and the mold of what `code` answers.
  static std::string read(const cell& event, const char* code) {
    // Each call rebinds the global `ev`, so the code given must name the event as `ev`.
    cell word = global_word("ev");
    context::set(word, event);
    return result_of(code);
  }

  // The arguments come in a different order from the record's fields: the face is always none, and
  // key comes before x and y in the record.
  static tui::event_data data(int32_t key, float x = 0, float y = 0, float wheel = 0) {
    return tui::event_data{none::value, x, y, key, wheel};
  }
};

TEST_F(event_dispatch, key_picked_and_offset_come_from_the_record) {
  struct row {
    uint32_t type;
    uint32_t flags;
    tui::event_data record;
    const char* code;
    const char* expected;
  };
  // With special_key, a negative key reads as a name (-35 F5, -20 up, -42 F12), while -30 and the
  // positive 97 read as none. Without the flag the key reads as a char, and 0 reads as none. Type
  // 11 takes picked from the wheel and type 26 from the key. Offsets are truncated toward zero:
  // 2.7x1.2 gives 2x1 and -2.7x0.9 gives -2x0.
  const row rows[] = {
      {13, event::flag::special_key, data(-35), "ev/key", "F5"},
      {13, event::flag::special_key, data(-20), "ev/key", "up"},
      {13, event::flag::special_key, data(-42), "pick ev 'key", "F12"},
      {13, event::flag::special_key, data(-30), "ev/key", "none"},
      {13, event::flag::special_key, data(97), "ev/key", "none"},
      {13, 0, data(97), "ev/key", "#\"a\""},
      {13, 0, data(0x20AC), "ev/key", "#\"€\""},
      {13, 0, data(0), "ev/key", "none"},
      {11, 0, data(0, 0, 0, -1.0f), "ev/picked", "-1.0"},
      {11, 0, data(0, 0, 0, 1.0f), "pick ev 6", "1.0"},
      {26, 0, data(3), "ev/picked", "3"},
      {1, 0, data(0, 2.7f, 1.2f), "ev/offset", "2x1"},
      {1, 0, data(0, -2.7f, 0.9f), "ev/offset", "-2x0"},
      {1, event::flag::down | event::flag::shift, data(0), "reduce [ev/type ev/flags ev/down?]", "[down [down shift] true]"},
  };
  for (const row& r : rows) {
    // A fresh scope for each row, ended with the iteration, so each event reads only its own
    // record.
    tui::dispatch_scope scope(r.record);
    EXPECT_EQ(read(event::make_dispatched(r.type, scope.reference(), r.flags), r.code), r.expected) << r.code;
  }
}

TEST_F(event_dispatch, the_face_is_the_target_widgets_while_the_dispatch_runs) {
  ASSERT_EQ(result_of("f: make object! [a: 1] f/a"), "1");
  cell f = *context::get(global_word("f"));
  tui::event_data record = data(0, 1.0f, 1.0f);
  // The face is stored before the scope pushes the record, so the event sees it from the start.
  record.face = f;
  tui::dispatch_scope scope(record);
  const cell event = event::make_dispatched(9, scope.reference(), 0);
  // same? shows the event answers the very object held in the record, not an equal one.
  EXPECT_EQ(read(event, "same? ev/face f"), "true");
  // The face stays reachable through the record while the dispatch runs.
  EXPECT_EQ(read(event, "f: none loop 100 [make block! 1000] ev/face/a"), "1");
}

TEST_F(event_dispatch, after_its_dispatch_an_event_keeps_only_what_its_cell_holds) {
  // Declared outside the scope so that the event cell outlives its dispatch.
  cell event;
  {
    tui::dispatch_scope scope(data(-35, 2.7f, 1.2f, -1.0f));
    event = event::make_dispatched(13, scope.reference(), event::flag::special_key | event::flag::shift);
    // For type 13, picked is the key code (-35), not the wheel value of -1.0 stored in the record.
    EXPECT_EQ(read(event, "reduce [ev/key ev/offset ev/picked]"), "[F5 2x1 -35]");
  }
  // Every field read through the record answers none once the scope has ended.
  EXPECT_EQ(read(event, "reduce [ev/face ev/offset ev/key ev/picked]"), "[none none none none]");
  // Type and flags are kept in the cell itself, so they survive the dispatch; window and
  // orientation are none either way.
  EXPECT_EQ(read(event, "reduce [ev/type ev/flags ev/shift? ev/window ev/orientation]"), "[key [shift] true none none]");
  // A later dispatch in the same slot is not read through the old reference.
  tui::dispatch_scope later(data(97));
  // The old event still reads none while `later` is on the stack; only an event made from
  // `later`'s own reference sees key 97.
  EXPECT_EQ(read(event, "ev/key"), "none");
  EXPECT_EQ(read(event::make_dispatched(13, later.reference(), 0), "ev/key"), "#\"a\"");
}

TEST_F(event_dispatch, nested_dispatches_each_read_their_own_record) {
  tui::dispatch_scope outer(data(97));
  const cell outer_event = event::make_dispatched(13, outer.reference(), 0);
  {
    tui::dispatch_scope inner(data(98));
    // A depth of 2 also shows that no record was left on the stack by an earlier test.
    EXPECT_EQ(tui::depth(), 2u);
    EXPECT_EQ(read(event::make_dispatched(13, inner.reference(), 0), "ev/key"), "#\"b\"");
    // While the inner record is on top, the outer event still reads its own record.
    EXPECT_EQ(read(outer_event, "ev/key"), "#\"a\"");
  }
  EXPECT_EQ(read(outer_event, "ev/key"), "#\"a\"");
}

TEST_F(event_dispatch, an_error_in_the_dispatch_pops_its_record) {
  // Depth is measured here rather than assumed to be 0, so records pushed outside this test do not
  // break it.
  const uint32_t depth = tui::depth();
  // The fired error leaves the lambda before the scope's end; the depth check that follows shows
  // the record was popped on that path too.
  EXPECT_TRUE(stack::catch_error(words::try_, false, [&] {
    tui::dispatch_scope scope(data(97));
    EXPECT_EQ(tui::depth(), depth + 1);
    fire(error_id::script_invalid_arg, none::value);
  }));
  EXPECT_EQ(tui::depth(), depth);
}

TEST_F(event_dispatch, nesting_deeper_than_the_record_stack_is_an_error) {
  const uint32_t depth = tui::depth();
  // Filled with bare push_record calls, which have no scopes, so the loop at the end must pop them
  // by hand.
  for (uint32_t i = depth; i < tui::record_capacity; ++i) tui::push_record(data(0));
  EXPECT_EQ(tui::depth(), tui::record_capacity);
  // The push past record_capacity fires an error; catch_error returns true because of it.
  EXPECT_TRUE(stack::catch_error(words::try_, false, [] { tui::push_record(data(0)); }));
  EXPECT_EQ(last_fired().id, error_id::internal_stack_overflow);
  while (tui::depth() > depth) tui::pop_record();
}

}  // namespace
}  // namespace tav::testing
