// Datatype registry: registration with inheritance, late registration, the count guard,
// and the datatype! values.
#include <unistd.h>

#include <cstring>

#include "runtime/fire_helpers.hpp"
#include "tables_under_test.hpp"
#include "value_fixture.hpp"

namespace tav {
namespace {

using testing::fired_by;
using Registry = testing::fresh_values;

// Ids for the two rows registered in the tests below.
constexpr uint8_t parent_id = 55;
constexpr uint8_t child_id = 56;

// Lays out a registration: the id, parent id and name pointer go in the header words, then the
// action entries. The whole buffer is passed with the registered word count.
void register_row(uint8_t id, uint8_t parent, const char* name, const datatype::actions_row& row) {
  datatype::registration_word buffer[datatype::registration_words];
  buffer[0] = id;
  buffer[1] = parent;
  buffer[2] = reinterpret_cast<datatype::registration_word>(name);
  datatype::write_entries(row, buffer + datatype::registration_header);
  datatype::register_buffer(datatype::registration_words, buffer);
}

// Each stub appends its text and answers the budget left, which is the limit less the characters
// written.
int32_t parent_form(cell*, cell* buffer, cell*, int32_t limit) {
  text::append_c_string(*buffer, "parent");
  return limit - 6;
}

int32_t other_form(cell*, cell* buffer, cell*, int32_t limit) {
  text::append_c_string(*buffer, "other");
  return limit - 5;
}

int32_t parent_length(cell*) { return 7; }

// Reads the handler table by slot; nullptr marks an action the type does not support.
erased_handler handler_at(uint8_t type, action_slot slot) {
  return datatype::handler_at(type, static_cast<uint32_t>(slot));
}

TEST_F(Registry, InheritanceIsACopyAndMissingActionsStayUnsupported) {
  register_row(parent_id, 0, "parent!", {.form = &parent_form, .length_p = &parent_length});
  // The empty row inherits every entry the parent had at this moment.
  register_row(child_id, parent_id, "child!", {});
  // The parent changes after the child copied its row: the child keeps what it copied.
  register_row(parent_id, 0, "parent!", {.form = &other_form, .length_p = &parent_length});

  cell child{child_id, 0, 0, 0};
  // The child still forms with parent_form and has length 7, while the parent now forms with
  // other_form.
  EXPECT_EQ(testing::formed(child), "parent");
  EXPECT_EQ(testing::formed(cell{parent_id, 0, 0, 0}), "other");
  EXPECT_EQ(actions::length_p(&child), 7);

  // Inherited from a parent without mold: unsupported, and calling it names the action,
  // the type and the action's first argument.
  EXPECT_EQ(handler_at(child_id, action_slot::mold), nullptr);
  // The error names the action, the type as a datatype!, and the action's first argument, value.
  EXPECT_EQ(fired_by([&] { testing::molded(child); }), error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "mold");
  EXPECT_EQ(last_fired().args[1].type(), TYPE_DATATYPE);
  EXPECT_EQ(last_fired().args[1].payload1, child_id);
  EXPECT_EQ(testing::spelling_of(last_fired().args[2]), "value");
}

TEST_F(Registry, ARowRefusesAParentsActionByNamingItUnsupported) {
  register_row(parent_id, 0, "parent!", {.form = &parent_form, .length_p = &parent_length});
  // unsupported in the child's row blanks that slot even though the parent fills it; slots left
  // empty are still copied from the parent.
  register_row(child_id, parent_id, "child!", {.length_p = unsupported});

  EXPECT_EQ(handler_at(child_id, action_slot::length_p), nullptr);
  EXPECT_EQ(handler_at(child_id, action_slot::form), handler_at(parent_id, action_slot::form));
  cell child{child_id, 0, 0, 0};
  EXPECT_EQ(fired_by([&] { actions::length_p(&child); }), error_id::script_expect_arg);
  EXPECT_EQ(testing::spelling_of(last_fired().args[0]), "length?");
  EXPECT_EQ(testing::formed(child), "parent");
}

TEST_F(Registry, LateRegistrationInternsItsNameAndRaisesTheHighestId) {
  // event! is the last type, registered after the words exist.
  datatype::tables_under_test saved(TYPE_EVENT);
  // With the highest id lowered to 53, registering event! has to raise it back to TYPE_EVENT.
  datatype::tables_under_test::lower_max_type_id(53);
  datatype::register_type(TYPE_EVENT, {.form = &parent_form});
  EXPECT_EQ(datatype::max_type_id(), TYPE_EVENT);
  const datatype::type_name_entry& entry = datatype::type_name(TYPE_EVENT);
  EXPECT_STREQ(entry.name, "event!");
  // The length is 5 for "event!": the count leaves out the trailing "!", as with "logic!" below.
  EXPECT_EQ(entry.length, 5u);
  EXPECT_EQ(entry.word.type(), TYPE_WORD);
  EXPECT_EQ(testing::spelling_of(entry.word), "event!");
  EXPECT_EQ(testing::formed(cell{TYPE_EVENT, 0, 0, 0}), "parent");
  EXPECT_EQ(testing::molded(testing::datatype_cell(TYPE_EVENT), true), "#(event!)");
}

TEST_F(Registry, TypeNameWordsAreMadeOnceWordsExist) {
  const datatype::type_name_entry& entry = datatype::type_name(TYPE_LOGIC);
  EXPECT_EQ(entry.length, 5u);
  EXPECT_EQ(testing::spelling_of(entry.word), "logic!");
  // The type name's word exists but has no value yet.
  EXPECT_EQ(context::get(entry.word)->type(), TYPE_UNSET);
}

TEST(RegistryDeath, WrongActionCountEndsTheProcessAsAFailedAssertion) {
  // Ten words hold three header words and seven action entries, where 62 are needed, so
  // registration ends the process with the report below.
  datatype::registration_word buffer[10] = {child_id, 0, reinterpret_cast<datatype::registration_word>("short!")};
  // Death-test output is matched on standard error, so standard output is pointed there before the
  // report is written.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);  // the report goes to standard output
        datatype::register_buffer(10, buffer);
      },
      ::testing::ExitedWithCode(fatal::assertion_failed),
      "\\*\\*\\* Datatype Error: invalid actions count for type: 56\n\\*\\*\\* Found: 7\n\\*\\*\\* Expected: 62\n"
      "\n\\*\\*\\* Runtime Error 98: assertion failed\n");
}

TEST_F(Registry, DatatypeFormMoldAndCompare) {
  cell integer_type = testing::datatype_cell(TYPE_INTEGER);
  // Form drops the "!" that mold keeps; /all adds the construction wrapper.
  EXPECT_EQ(testing::formed(integer_type), "integer");
  EXPECT_EQ(testing::molded(integer_type), "integer!");
  EXPECT_EQ(testing::molded(integer_type, true), "#(integer!)");

  cell buffer;
  text::make_at(buffer, 16);
  // Each returned budget is 100 less the text written: 7 for "integer", 8 for "integer!", 11 for
  // "#(integer!)".
  EXPECT_EQ(datatype::form(&integer_type, &buffer, nullptr, 100), 93);
  EXPECT_EQ(datatype::mold(&integer_type, &buffer, {}, 100), 92);
  EXPECT_EQ(datatype::mold(&integer_type, &buffer, {.all = true}, 100), 89);

  cell same = testing::datatype_cell(TYPE_INTEGER);
  cell other = testing::datatype_cell(TYPE_STRING);
  cell none_value = none::value;
  EXPECT_TRUE(actions::compare(&integer_type, &same, actions::op::equal));
  EXPECT_TRUE(actions::compare(&integer_type, &same, actions::op::strict_equal));
  EXPECT_FALSE(actions::compare(&integer_type, &other, actions::op::equal));
  EXPECT_TRUE(actions::compare(&integer_type, &other, actions::op::not_equal));
  // A datatype is equal only to the same type, and never to a value of another kind.
  EXPECT_FALSE(actions::compare(&integer_type, &none_value, actions::op::equal));
  // Datatypes have no ordering: lesser raises invalid_compare, naming both types.
  EXPECT_EQ(fired_by([&] { actions::compare(&integer_type, &other, actions::op::lesser); }),
            error_id::script_invalid_compare);
  EXPECT_EQ(last_fired().args[0].payload1, TYPE_INTEGER);
  EXPECT_EQ(last_fired().args[1].payload1, TYPE_STRING);
}

}  // namespace
}  // namespace tav
