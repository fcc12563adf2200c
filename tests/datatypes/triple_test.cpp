// triple! and ref!: their text forms and the actions they refuse.
#include "datatypes/triple.hpp"

#include "scalar_fixture.hpp"

namespace tav {
namespace {

using testing::call_entry;
using testing::fired_by;
using testing::formed;
using testing::molded;
using testing::string_of;
using TripleRef = testing::scalar_values;

// Mold and form both spell a triple as the make expression with its three signed parts, and the
// largest 32-bit value shows that no digits are lost. The positions list puts the form limit at
// argument 1, so a limit of 6 cuts the text to its first six characters, "make t".
TEST_F(TripleRef, TripleIsWrittenAsItsConstruction) {
  cell t;
  triple::make_at(t, 1, -2, 2147483647);
  EXPECT_EQ(molded(t), "make triple! [1 -2 2147483647]");
  EXPECT_EQ(formed(t), "make triple! [1 -2 2147483647]");
  cell limited = call_entry(actions::entry::form, {t, scalar::integer(6)}, {1});
  EXPECT_EQ(testing::text_of(limited), "make t");
  // A triple refuses to be made from a block and refuses comparison, and both fire the same
  // expect-arg error.
  EXPECT_EQ(fired_by([] { testing::made(TYPE_TRIPLE, testing::block_of({})); }), error_id::script_expect_arg);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::compare, {t, t}, {0}); }), error_id::script_expect_arg);
}

// A ref molds as an at sign followed by its text exactly as stored, so the space, the quote and
// the caret are not escaped.
TEST_F(TripleRef, RefMoldsWithAnAtSignAndNothingEscaped) {
  cell r = string_of("a b\"^");
  set_type(r, TYPE_REF);
  EXPECT_EQ(molded(r), "@a b\"^");
  // payload1 acts as the ref's index into its text: moving it to 2 skips "a " and the mold starts
  // at "b".
  r.payload1 = 2;
  EXPECT_EQ(molded(r), "@b\"^");
  // The first character takes two UTF-8 bytes, which checks that mold copies multi-byte text
  // through whole.
  cell wide = string_of("\xCE\xBB x");
  set_type(wide, TYPE_REF);
  EXPECT_EQ(molded(wide), "@\xCE\xBB x");
  // The /part limit of 2 sits at argument 1 through the fourth position slot; the result keeps the
  // at sign and the whole two-byte character, so the limit counts characters, not bytes.
  cell limited = call_entry(actions::entry::mold, {wide, scalar::integer(2)}, {-1, -1, -1, 1});
  EXPECT_EQ(testing::text_of(limited), "@\xCE\xBB");
}

// Form drops the at sign. Loose equality ignores case, so "a b" equals "A B", while strict
// equality does not.
TEST_F(TripleRef, RefTakesFormAndCompareFromString) {
  cell r = string_of("a b");
  set_type(r, TYPE_REF);
  EXPECT_EQ(formed(r), "a b");
  cell same = string_of("A B");
  set_type(same, TYPE_REF);
  EXPECT_TRUE(testing::compared(actions::op::equal, r, same));
  EXPECT_FALSE(testing::compared(actions::op::strict_equal, r, same));
}

// Converting a string to ref! keeps its text unchanged, and the result gets the at sign only when
// molded.
TEST_F(TripleRef, ToRefFromTextKeepsTheText) {
  cell r = testing::converted(TYPE_REF, string_of("a b"));
  EXPECT_EQ(r.type(), TYPE_REF);
  EXPECT_EQ(molded(r), "@a b");
  EXPECT_EQ(formed(r), "a b");
}

// A ref takes no append, put, path read or random: each of these fires expect-arg.
TEST_F(TripleRef, RefLacksAppendPutAndPaths) {
  cell r = string_of("ab");
  set_type(r, TYPE_REF);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::append, {r, string_of("c")}, {-1, -1, -1}); }),
            error_id::script_expect_arg);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::put, {r, scalar::integer(1), string_of("c")}, {-1}); }),
            error_id::script_expect_arg);
  EXPECT_EQ(fired_by([&] { testing::path_read(r, scalar::integer(1)); }), error_id::script_expect_arg);
  EXPECT_EQ(fired_by([&] { call_entry(actions::entry::random, {r}, {-1, -1, -1}); }), error_id::script_expect_arg);
}

}  // namespace
}  // namespace tav
