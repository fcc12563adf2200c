// Test fixture of the compound scalar types: the number values with the runtime's own words
// (the field words x, y, hour and so on), a text scanner the test controls, and helpers that
// build values and run actions.
#pragma once
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/pair.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/scalar_support.hpp"
#include "number_helpers.hpp"
#include "runtime/random.hpp"

namespace tav::testing {

class scalar_values : public number_values {
 protected:
  void SetUp() override {
    number_values::SetUp();
    context::collect_at_start(true);
    init_runtime_words();
    context::collect_at_start(false);
    float_::set_pretty_print(true);
    install_reader<&handoff::readers::transcode_first>(&scan);
    scanned() = unset::value;
  }

  void TearDown() override {
    scalar_support::install_object_change(nullptr);
    number_values::TearDown();
  }

  // What the text scanner answers next: the lexer is a neighbour, so the conversions from text
  // are shown against a scanner that answers a given value and keeps the text it was handed.
  static cell& scanned() {
    static cell value;
    return value;
  }
  static std::string& scanned_text() {
    static std::string text;
    return text;
  }

 private:
  static void scan(const cell& text, cell& first) {
    scanned_text() = text_of(text);
    first = scanned();
  }
};

inline cell integer_cell(int32_t n) { return scalar::integer(n); }

inline cell string_of(const char* utf8) {
  node_id node = text::load_utf8(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8));
  return cell{TYPE_STRING, 0, node, 0};
}

inline cell issue_of(const char* spelling) {
  cell word;
  word::make_at(word, symbol::make(spelling));
  set_type(word, TYPE_ISSUE);
  return word;
}

inline cell pair_of(int32_t x, int32_t y) {
  cell value{TYPE_PAIR, 0, 0, 0};
  pair::make_at(value, x, y);
  return value;
}

inline bool compared(int32_t op, const cell& value1, const cell& value2) {
  return logic::get(call_entry(actions::entry::compare, {value1, value2}, {op}));
}

// Answers the parent as the assignment left it; the value stored is also the action's answer.
inline cell path_set(const cell& parent, const cell& element, const cell& value) {
  cell target = parent, selector = element, stored = value;
  cell* answer = actions::eval_path(&target, &selector, &stored, nullptr, nullptr, nullptr, -1, {.last = true});
  EXPECT_EQ(answer, &stored);
  return target;
}

}  // namespace tav::testing
