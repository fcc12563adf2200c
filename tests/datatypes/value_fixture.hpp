// Test fixture: the value model as start-up leaves it (every datatype registered, an empty
// argument stack), with an empty symbol table and a new global context of its own. It runs
// in the process-wide memory, with the collector as the test run switched it on, so that
// the stress modes reach these tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "boot/system_object.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode_string.hpp"

namespace tav::testing {

// No system object, and errors connected to none: fired errors carry no value, as before start-up
// builds the object (its words belong to a symbol table a case may replace).
inline void forget_system_object() {
  system_object::forget();
  error::connect_system(cell{TYPE_NONE, 0, 0, 0}, cell{TYPE_NONE, 0, 0, 0}, cell{TYPE_NONE, 0, 0, 0});
}

class fresh_values : public ::testing::Test {
 protected:
  // The ground every case stands on is made without a collection at each step, as start-up
  // makes it; the start-up and script tests build it under collector stress.
  void SetUp() override {
    const memory::startup_stress_hold held;
    datatype::register_all();
    actions::init();
    stack::init();
    fresh_tables();
    datatype::make_words();
  }

  void TearDown() override {
    context::collect_at_start(false);
    stack::init();
  }

  // An empty symbol table and a new global context, as at start-up before any word.
  void fresh_tables() {
    forget_system_object();
    symbol::init_table();
    context::init_global();
  }
};

// The text of a string! from its head, as UTF-8.
inline std::string text_of(const cell& string) {
  cell copy = string;
  int64_t length = -1;
  const uint8_t* bytes = unicode::to_utf8(copy, &length);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Runs a stack entry as a call with these arguments and integer parameters; answers the
// result slot.
inline cell call_entry(actions::stack_entry entry, std::initializer_list<cell> arguments,
                       std::initializer_list<int32_t> positions = {}) {
  stack::arguments() = stack::top() = stack::bottom();
  for (const cell& value : arguments) stack::push_copy(value);
  std::vector<int32_t> parameters(positions);
  parameters.resize(16, -1);
  entry(parameters.data());
  return *stack::arguments();
}

inline std::string formed(const cell& value) { return text_of(call_entry(actions::entry::form, {value}, {-1})); }

inline std::string molded(const cell& value, bool all = false) {
  return text_of(call_entry(actions::entry::mold, {value}, {-1, all ? 0 : -1, -1, -1}));
}

// A global word! of the spelling.
inline cell global_word(const char* name) {
  cell word;
  word::make_at(word, symbol::make(name));
  return word;
}

inline cell datatype_cell(uint8_t type) {
  cell value;
  datatype::make_at(value, type);
  return value;
}

// A word of the spelling, of the given word type.
inline cell word_of(const char* name, uint8_t type = TYPE_WORD) {
  cell word = global_word(name);
  set_type(word, type);
  return word;
}

inline cell lit_word(const char* name) { return word_of(name, TYPE_LIT_WORD); }

inline cell integer(int32_t value) { return scalar::integer(value); }

// A string! of ASCII text.
inline cell text_cell(const char* ascii) {
  cell string;
  text::make_at(string, 8);
  text::append_c_string(string, ascii);
  return string;
}

// A block! holding copies of the cells, of the given block type.
inline cell block_of(std::initializer_list<cell> values, uint8_t type = TYPE_BLOCK) {
  cell result;
  block::make_at(result, static_cast<int32_t>(values.size()));
  for (const cell& value : values) block::append_cell(result, value);
  set_type(result, type);
  return result;
}

// The to and make actions on a datatype and a spec, run as calls.
inline cell converted(uint8_t type, const cell& spec) {
  return call_entry(actions::entry::to, {datatype_cell(type), spec});
}
inline cell made(uint8_t type, const cell& spec) {
  return call_entry(actions::entry::make, {datatype_cell(type), spec});
}

// Path access as the eval-path action's entry runs it.
inline cell path_read(const cell& parent, const cell& element) {
  return call_entry(actions::entry::eval_path, {parent, element}, {0});
}

inline cell picked(const cell& value, const cell& index) { return call_entry(actions::entry::pick, {value, index}); }

// The spelling of a word cell.
inline std::string spelling_of(const cell& word) {
  return std::string(symbol::name(word::symbol_of(word)), symbol::name_length(word::symbol_of(word)));
}

}  // namespace tav::testing
