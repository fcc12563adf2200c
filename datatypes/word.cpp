// word!: interning of global words, reading and writing a word's value, and the word
// actions shared by the whole word family.
#include "datatypes/word.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "runtime/errors.hpp"
#include "runtime/series.hpp"
#include "runtime/unicode.hpp"

namespace tav::word {
namespace {

text_scanner scan_text = nullptr;

// While start-up collection is on, the word is copied into a new cell at the tail of the root
// block and that cell is answered; otherwise nullptr. The copy is taken before alloc_block_tail
// because a word cell answered by context::add_global stays valid only until the next allocation.
cell* keep_at_start(const cell& word) {
  if (!context::collecting_at_start_p()) return nullptr;
  cell copy = word;
  cell* kept = alloc_block_tail(context::root());
  *kept = copy;
  return kept;
}

cell* load_global(uint32_t symbol, bool case_insensitive) {
  cell* word = context::add_global(symbol, case_insensitive, true);
  if (cell* kept = keep_at_start(*word)) return kept;
  return word;
}

// The word starts with index -1. context::add_word answers its slot in the global context, which
// is then stored in payload 3.
cell global_word(uint32_t symbol) {
  cell word = make_cell(TYPE_WORD, context::global(), symbol, -1);
  int32_t slot = context::add_word(context::global(), word);
  word.payload3 = static_cast<uint32_t>(slot);
  return word;
}

// Builds a datatype! cell for the target type, so the error names both the type asked for and the
// value that could not become it.
[[gnu::cold, noreturn]] void bad_to_arg(int32_t type, const cell& value) {
  cell target;
  datatype::make_at(target, static_cast<uint8_t>(type));
  fire(error_id::script_bad_to_arg, target, value);
}

// `first` starts unset and stays unset when the text holds no value. With no scanner installed,
// this raises internal/not-done.
cell scan(const cell& text) {
  if (!scan_text) fire(error_id::internal_not_done);
  cell first{unset_header, 0, 0, 0};
  scan_text(text, first);
  return first;
}

// A char! scans as the one-character text it makes.
cell char_text(const cell& value) {
  cell text;
  text::make_at(text, 1);
  text::append_char(text, value.payload2);
  return text;
}

// The text of a word's spelling, for rescanning a refinement! or issue!.
cell spelling_text(const cell& word) {
  cell text;
  text::make_at(text, 16);
  node_id spelling = symbol::get(symbol_of(word))->payload2;
  text::append_text(text, spelling, 0);
  return text;
}

// Answers a word cell whose type byte make then overwrites. A refinement! or issue! is rescanned
// from its spelling and bound globally; for example, issue #foo is rescanned from the text "foo"
// into the word foo. A string! or char! must scan to some word kind, else script/invalid-chars.
cell converted(const cell& spec, int32_t type) {
  switch (spec.type()) {
    case TYPE_DATATYPE: return datatype::type_name(spec.payload1).word;
    case TYPE_LOGIC: return *load(logic::get(spec) ? "true" : "false");
    case TYPE_STRING:
    case TYPE_CHAR: {
      cell first = scan(spec.type() == TYPE_CHAR ? char_text(spec) : spec);
      if (!any_word_p(first.type())) fire(error_id::script_invalid_chars);
      return first;
    }
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_LIT_WORD:
    case TYPE_GET_WORD: return spec;
    case TYPE_REFINEMENT:
    case TYPE_ISSUE: {
      cell first = scan(spelling_text(spec));
      if (!plain_word_p(first.type())) bad_to_arg(type, spec);
      context::bind_word(context::global(), first);
      return first;
    }
    default: bad_to_arg(type, spec);
  }
}

// Like every compare answer here, 0 means equal and 1 means not. Both the type and the exact
// symbol must match.
int32_t strict_equal(const cell& a, const cell& b) {
  return a.type() == b.type() && symbol_of(a) == symbol_of(b) ? 0 : 1;
}

// Types are ignored; only the symbols as symbol::resolve maps them are compared.
int32_t loose_equal(const cell& a, const cell& b) {
  return symbol::resolve(symbol_of(a)) == symbol::resolve(symbol_of(b)) ? 0 : 1;
}

bool word_and_lit_word_p(const cell& a, const cell& b) {
  return (a.type() == TYPE_WORD && b.type() == TYPE_LIT_WORD) || (a.type() == TYPE_LIT_WORD && b.type() == TYPE_WORD);
}

}  // namespace

bool ready_p() { return context::global() != 0 && context::root().payload2 != 0; }

// load interns with case variants sharing a slot; load_symbol passes false for that flag.
cell* load(const char* name) { return load_global(symbol::make(name), true); }

cell* load_symbol(uint32_t symbol) { return load_global(symbol, false); }

void make_at(cell& target, uint32_t symbol) { target = global_word(symbol); }

cell* make_in(cell& block, uint32_t symbol) {
  cell word = global_word(symbol);
  cell* slot = alloc_block_tail(block);
  *slot = word;
  return slot;
}

cell* push_global(uint32_t symbol) { return stack::push_copy(global_word(symbol)); }

cell* get(const cell& word) {
  cell* value = context::get(word);
  if (value->type() == TYPE_UNSET) fire(error_id::script_no_value, word);
  return stack::push_copy(*value);
}

cell* set() {
  cell* word = stack::argument(0);
  cell* value = stack::argument(1);
  if (value->type() == TYPE_UNSET) fire(error_id::script_need_value, *word);
  context::set(*word, *value);
  return stack::set_last(*stack::argument(1));
}

cell* spelling(const cell& word) { return symbol::get(symbol_of(word)); }

// The header is replaced by the requested type. For example, converting the text "a" to set-word!
// scans the word a and then retypes it, keeping the binding the scan gave.
cell* make(cell*, cell* spec, int32_t type) {
  cell answer = converted(*spec, type);
  answer.header = static_cast<uint32_t>(type);
  return stack::push_copy(answer);
}

// Answers the budget minus the characters appended. For example, a limit of 10 with spelling "foo"
// answers 7.
int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  node_id spelling = symbol::get(symbol_of(*value))->payload2;
  uint32_t before = text::length(*buffer);
  text::append_text(*buffer, spelling, 0);
  return limit - static_cast<int32_t>(text::length(*buffer) - before);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return form(value, buffer, options.part, limit);
}

int32_t compare(cell* value1, cell* value2, int32_t op) {
  const cell& a = *value1;
  const cell& b = *value2;
  // A second value that is not a word, or an issue! compared with a non-issue!, is not comparable
  // rather than unequal.
  if (!any_word_p(b.type()) || (b.type() == TYPE_ISSUE && a.type() != TYPE_ISSUE)) return actions::not_comparable;
  switch (op) {
    case actions::op::same:
      // same also requires the same context (payload 1), so two words of one spelling bound
      // differently are not the same.
      return symbol_of(a) == symbol_of(b) && a.payload1 == b.payload1 && a.type() == b.type() ? 0 : 1;
    // In parse's strict mode, a word and a lit-word match on their symbol alone, ignoring the type
    // difference.
    case actions::op::parse_strict:
      if (word_and_lit_word_p(a, b)) return symbol_of(a) == symbol_of(b) ? 0 : 1;
      return strict_equal(a, b);
    case actions::op::strict_equal: return strict_equal(a, b);
    case actions::op::parse_equal:
      if (word_and_lit_word_p(a, b)) return loose_equal(a, b);
      return a.type() == b.type() ? loose_equal(a, b) : 1;
    case actions::op::equal:
    case actions::op::not_equal:
    case actions::op::find: return loose_equal(a, b);
    // Any other op orders words by comparing their spellings as text.
    default: {
      node_id spelling1 = symbol::get(symbol_of(a))->payload2;
      node_id spelling2 = symbol::get(symbol_of(b))->payload2;
      return text::compare(spelling1, 0, spelling2, 0, op);
    }
  }
}

// An unresolved word (index -1) answers none. Otherwise the stored index is 0-based, so slot 0
// answers 1.
cell* index_p() {
  const cell& word = *stack::arguments();
  if (index_of(word) == -1) return none::box();
  return stack::set_last(scalar::integer(index_of(word) + 1));
}

void set_text_scanner(text_scanner scanner) { scan_text = scanner; }

void init() {
  // to! is handled by make, so both go through the same conversion.
  datatype::register_type(TYPE_WORD, datatype::actions_row{
      .make = &make, .to = &make, .form = &form, .mold = &mold, .compare = &compare,
      .index_p = &index_p});
}

}  // namespace tav::word
