// Error values: catalog lookups by word and code, the fields made from a spec, forming, and
// the error! datatype over the system's error prototype and catalog.
#include "datatypes/error.hpp"

#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/console_out.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/hashtable.hpp"
#include "runtime/memory.hpp"
#include "runtime/series.hpp"
#include "runtime/throw.hpp"

namespace tav::error {
namespace {

// This is the largest int32, so a form or mold given it never stops early for length.
constexpr int32_t unlimited = 2147483647;
// This caps the characters that Near, Files and a block in Where may add to the text.
constexpr uint32_t near_width = 40;

// The system objects errors read: system/catalog/errors, system/standard/error, system/state.
cell catalog_object = none_cell, prototype_object = none_cell, state_object = none_cell, spare_no_memory = none_cell;

// The word naming field `index` of the object's context, bound to it.
cell field_word(const cell& object, uint32_t index) {
  // The object's context sits in payload1. The word made here carries that context and the field
  // index, so it refers to that field directly.
  node_id context = object.payload1;
  uint32_t symbol = word::symbol_of(*context::word_at(context, index));
  return word::make_cell(TYPE_WORD, context, symbol, static_cast<int32_t>(index));
}

// Spellings of a symbol and a catalog word are the same when they differ at most in ASCII
// letter case, which is what makes two symbols case variants of one another.
bool spelled_p(uint32_t symbol, const char* word) {
  // A zero symbol, a symbol past the table's count, or a time before any symbol table exists all
  // answer false before any name is read.
  if (symbol == 0 || !hashtable::symbol_table() || symbol > symbol::count()) return false;
  size_t length = symbol::name_length(symbol);
  if (std::strlen(word) != length) return false;
  const char* name = symbol::name(symbol);
  for (size_t i = 0; i < length; ++i) {
    // Only the symbol's name is lowered, so the catalog word must already be lowercase: the symbol
    // "Type" matches the catalog word "type", but a catalog word "Type" would match nothing.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(name[i]) != word[i]) return false;
  }
  return true;
}

// The word has no context (0) and the unresolved index, so it names a spelling and no field.
cell unbound_word(const char* spelling) {
  return word::make_cell(TYPE_WORD, 0, symbol::make(spelling), static_cast<int32_t>(word::unresolved));
}

[[noreturn]] void invalid_spec_field(const char* field_name) {
  fire(error_id::script_invalid_spec_field, unbound_word(field_name));
}

// The catalog is scanned in id order. The first id of the category is the base that codes count
// from in id_of_code, and error_id::count comes back when the category has no entry.
error_id first_id_of(error_category category) {
  for (uint16_t i = 0; i < static_cast<uint16_t>(error_id::count); ++i)
    if (error_info(static_cast<error_id>(i)).category == category) return static_cast<error_id>(i);
  return error_id::count;
}

void set_code(cell* fields, error_id id) {
  fields[field::code] = scalar::integer(static_cast<int32_t>(error_code(id)));
}

// The category and id the fields name, when both are catalog words.
bool resolve(const cell* fields, error_category& category, error_id& id) {
  // The type field must be a word that spells a category. Only then is the id field looked up
  // within that category, and id is valid only when true is answered.
  if (!any_word_p(fields[field::type].type()) || !category_of(word::symbol_of(fields[field::type]), category))
    return false;
  if (!any_word_p(fields[field::id].type())) return false;
  id = id_in(category, word::symbol_of(fields[field::id]));
  return id != error_id::count;
}

// An error whose type or id names nothing becomes internal/invalid-error naming the bad word.
void repair(cell* fields) {
  error_category category;
  bool category_known =
      any_word_p(fields[field::type].type()) && category_of(word::symbol_of(fields[field::type]), category);
  // arg1 receives the word that failed: the id when the category was known, otherwise the type.
  // For type 'script and id 'foo, arg1 becomes 'foo. Any earlier arg1 is replaced.
  fields[field::arg1] = category_known ? fields[field::id] : fields[field::type];
  fields[field::type] = category_word(error_category::internal);
  fields[field::id] = id_word(error_id::internal_invalid_error);
}

// ---- Message templates --------------------------------------------------------------------
// The catalog writes each template in the language's syntax: a string, a block of strings and
// argument words (`:arg1` or `arg1`), or a single word.

uint32_t field_of_word(const char* start, size_t length) {
  // Only "arg1" to "arg3" map, to fields 3 to 5. Any other word gives field_count, which argument
  // turns into none.
  if (length == 4 && std::strncmp(start, "arg", 3) == 0 && start[3] >= '1' && start[3] <= '3')
    return field::arg1 + static_cast<uint32_t>(start[3] - '1');
  return field_count;
}

// Writes one message template into the string. Templates come either from the live catalog as
// values (write_value) or from the built-in table as C text (write), and formed_ picks form or
// mold for the arguments.
class message_writer {
 public:
  message_writer(cell* fields, cell& string, bool formed) : fields_(fields), string_(string), formed_(formed) {}

  // A template of the live catalog: a string, a block of strings and argument words, or a word.
  void write_value(const cell& message) {
    if (message.type() == TYPE_STRING) {
      text::append_text(string_, message.payload2, message.payload1);
    } else if (message.type() == TYPE_BLOCK) {
      // The buffer is looked up again at each part: forming an argument may allocate.
      const cell block = message;
      for (uint32_t i = block.payload1; i < buffer_of(block.payload2)->count(); ++i) {
        // A single space goes between parts, and none comes before the first.
        if (i > block.payload1) text::append_char(string_, ' ');
        const cell part = buffer_of(block.payload2)->cells()[i];
        if (part.type() == TYPE_STRING)
          text::append_text(string_, part.payload2, part.payload1);
        else
          argument(argument_index(part));
      }
    } else if (any_word_p(message.type())) {
      // A lone word is always formed, whatever formed_ says. arg1 to arg3 are formed as their
      // field values, and any other word is formed as itself.
      const uint32_t index = argument_index(message);
      cell copy = index < field_count ? fields_[index] : message;
      actions::form(&copy, &string_, nullptr, unlimited);
    } else {
      // Any other template value is formed as it is.
      cell copy = message;
      actions::form(&copy, &string_, nullptr, unlimited);
    }
  }

  // The first character picks the shape: a quote means a literal string, '[' means a block of
  // strings and argument words, and anything else means the whole text is one argument word.
  void write(const char* t) {
    if (*t == '"') {
      quoted(t);
    } else if (*t == '[') {
      block(t + 1);
    } else {
      const cell& value = fields_[field_of_word(t, std::strlen(t))];
      if (value.type() == TYPE_STRING) {
        text::append_text(string_, value.payload2, value.payload1);
      } else {
        cell copy = value;
        actions::form(&copy, &string_, nullptr, unlimited);
      }
    }
  }

 private:
  // Answers the character after the closing quote.
  const char* quoted(const char* t) {
    // The text between the quotes is copied without them. The return points past the closing
    // quote, so the block loop can carry on from there.
    const char* close = std::strchr(t + 1, '"');
    text::append_c_part(string_, t + 1, static_cast<uint32_t>(close - t - 1));
    return close + 1;
  }

  void block(const char* t) {
    bool first = true;
    for (;;) {
      while (*t == ' ') ++t;
      // Both ']' and the end of the C string end the block, so a template missing its ']' still
      // stops.
      if (*t == ']' || *t == '\0') return;
      if (!first) text::append_char(string_, ' ');
      first = false;
      if (*t == '"') {
        t = quoted(t);
        continue;
      }
      // A leading colon is dropped, so ":arg1" and "arg1" name the same field.
      if (*t == ':') ++t;
      const char* start = t;
      while (*t && *t != ' ' && *t != ']') ++t;
      argument(field_of_word(start, static_cast<size_t>(t - start)));
    }
  }

  static uint32_t argument_index(const cell& part) {
    if (!any_word_p(part.type())) return field_count;
    // Symbols are compared after symbol::resolve, against the symbols made from "arg1" to "arg3".
    const uint32_t symbol = symbol::resolve(word::symbol_of(part));
    for (uint32_t k = 0; k < 3; ++k) {
      const char name[] = {'a', 'r', 'g', static_cast<char>('1' + k), '\0'};
      if (symbol == symbol::resolve(symbol::make(name))) return field::arg1 + k;
    }
    return field_count;
  }

  void argument(uint32_t index) {
    cell value = index < field_count ? fields_[index] : none_cell;
    // formed_ is true only for syntax errors, as set in form_fields.
    if (formed_) {
      actions::form(&value, &string_, nullptr, unlimited);
    } else {
      actions::mold(&value, &string_, {}, unlimited);
    }
  }

  cell* fields_;
  cell& string_;
  bool formed_;
};

// Molded without its outer brackets, on one line, and no more than `near_width` characters.
void append_cut(cell& string, const cell& value) {
  // start marks where this value begins, so the truncation below counts from it and not from the
  // start of the string.
  uint32_t start = text::length(string);
  cell copy = value;
  cell part = scalar::integer(static_cast<int32_t>(near_width));
  // The value is molded flat, without outer brackets, and capped by both part and limit at
  // near_width.
  actions::mold(&copy, &string, {.only = true, .flat = true, .part = &part}, static_cast<int32_t>(near_width));
  // Whatever the mold appended is then cut to near_width units. For a string of 100 units before
  // the call, the string ends at 140 units at most.
  text::truncate(string, start + near_width);
}

void append_where(cell& string, const cell& where) {
  cell copy = where;
  if (any_word_p(where.type())) {
    actions::form(&copy, &string, nullptr, unlimited);
  } else if (where.type() == TYPE_STRING) {
    text::append_text(string, where.payload2, where.payload1);
  } else if (where.type() == TYPE_BLOCK) {
    append_cut(string, where);
  } else {
    text::append_c_string(string, "???");
  }
}

}  // namespace

// ---- The catalog by words and codes ---------------------------------------------------------

bool category_of(uint32_t symbol, error_category& category) {
  // Categories are scanned in order, and the first whose word is spelled like the symbol wins.
  for (uint32_t c = 0; c < error_category_count; ++c) {
    if (!spelled_p(symbol, error_category_word(static_cast<error_category>(c)))) continue;
    category = static_cast<error_category>(c);
    return true;
  }
  return false;
}

// This is a linear scan of every catalog entry, keeping only entries of the category whose word is
// spelled like the symbol.
error_id id_in(error_category category, uint32_t symbol) {
  for (uint16_t i = 0; i < static_cast<uint16_t>(error_id::count); ++i) {
    const error_entry& entry = error_info(static_cast<error_id>(i));
    if (entry.category == category && spelled_p(symbol, entry.word)) return static_cast<error_id>(i);
  }
  return error_id::count;
}

error_id id_of_code(int32_t code) {
  // A code is category × 100 plus an offset from the category's first id. A negative code, or a
  // hundreds digit past the category count, gives error_id::count.
  if (code < 0 || static_cast<uint32_t>(code / 100) >= error_category_count) return error_id::count;
  error_id first = first_id_of(static_cast<error_category>(code / 100));
  if (first == error_id::count) return error_id::count;
  uint32_t index = static_cast<uint32_t>(first) + static_cast<uint32_t>(code % 100);
  if (index >= static_cast<uint32_t>(error_id::count)) return error_id::count;
  auto id = static_cast<error_id>(index);
  // The offset must stay inside the category. For code 305 with only three ids in category 3,
  // index 305 lands in the next category, so error_id::count is answered.
  return error_info(id).category == error_info(first).category ? id : error_id::count;
}

cell category_word(error_category category) {
  // Before the catalog is connected, an unbound word with the catalog spelling stands in.
  if (!connected_p()) return unbound_word(error_category_word(category));
  // The catalog object's fields are in category order, so the category number is its field index.
  return field_word(catalog_object, static_cast<uint32_t>(category));
}

cell id_word(error_id id) {
  if (!connected_p()) return unbound_word(error_info(id).word);
  // The catalog's field for the category holds that category's object, and the id word is that
  // object's field at error_position(id).
  const cell category = *context::value_at(catalog_object.payload1, static_cast<uint32_t>(error_info(id).category));
  return field_word(category, error_position(id));
}

// ---- Making ---------------------------------------------------------------------------------

void clear_fields(cell* fields) {
  for (uint32_t i = 0; i < field_count; ++i) fields[i] = none_cell;
}

bool fill_fields(cell* fields, const cell& spec) {
  switch (spec.type()) {
    case TYPE_INTEGER: {
      // The code field keeps the integer as given, and type and id are derived from the catalog
      // entry found for it.
      error_id id = id_of_code(scalar::integer_value(spec));
      if (id == error_id::count) fire(error_id::script_out_of_range, spec);
      fields[field::code] = spec;
      fields[field::type] = category_word(error_info(id).category);
      fields[field::id] = id_word(id);
      return true;
    }
    case TYPE_BLOCK: {
      series_buffer* buffer = buffer_of(spec.payload2);
      // The count runs from the block's index and is 0 when the index is past the end.
      uint32_t count = buffer->count() > spec.payload1 ? buffer->count() - spec.payload1 : 0;
      cell first = count > 0 ? buffer->cells()[spec.payload1] : none_cell;
      // A block of set-words is left for the caller to evaluate into the error's fields.
      if (first.type() == TYPE_SET_WORD) return false;
      if (first.type() != TYPE_WORD) {
        // An empty block raises the error with no argument, and a block whose first value is not a
        // word raises it naming that value.
        if (count == 0) fire(error_id::internal_invalid_error);
        fire(error_id::internal_invalid_error, first);
      }
      error_category category;
      if (!category_of(word::symbol_of(first), category)) invalid_spec_field("type");
      if (count < 2) invalid_spec_field("id");
      cell second = buffer_of(spec.payload2)->cells()[spec.payload1 + 1];
      if (second.type() != TYPE_WORD) fire(error_id::script_invalid_arg, second);
      error_id id = id_in(category, word::symbol_of(second));
      if (id == error_id::count) invalid_spec_field("id");
      // The type and id words are stored exactly as given, and only the code is computed, from the
      // id found.
      fields[field::type] = first;
      fields[field::id] = second;
      set_code(fields, id);
      return true;
    }
    case TYPE_STRING:
      fields[field::type] = category_word(error_category::user);
      fields[field::id] = id_word(error_id::user_message);
      fields[field::arg1] = spec;
      set_code(fields, error_id::user_message);
      return true;
    default: {
      // A datatype! cell for error! is built to report which type's make failed.
      cell type = cell{TYPE_DATATYPE, TYPE_ERROR, 0, 0};
      fire(error_id::script_bad_make_arg, type, spec);
    }
  }
}

void complete_fields(cell* fields) {
  error_category category;
  const cell& type = fields[field::type];
  // This runs after set-words were evaluated into the fields. The same checks as the block spec
  // are applied to whatever values were set.
  if (type.type() != TYPE_WORD || !category_of(word::symbol_of(type), category)) invalid_spec_field("type");
  const cell& id_cell = fields[field::id];
  error_id id = id_cell.type() == TYPE_WORD ? id_in(category, word::symbol_of(id_cell)) : error_id::count;
  if (id == error_id::count) invalid_spec_field("id");
  set_code(fields, id);
}

void fields_of(const fired_error& error, cell* fields) {
  clear_fields(fields);
  set_code(fields, error.id);
  fields[field::type] = category_word(error_info(error.id).category);
  fields[field::id] = id_word(error.id);
  // At most three arguments are copied. The remaining arg fields stay none from clear_fields.
  for (uint32_t i = 0; i < error.arg_count && i < 3; ++i) fields[field::arg1 + i] = error.args[i];
  fields[field::near] = error.near;
  fields[field::where] = error.where;
  fields[field::stack] = error.stack;
}

// The template a script may have changed in system/catalog/errors, null before it is connected.
const cell* live_message(error_id id) {
  // The pointer points into the catalog's own context. It is null when nothing is connected or
  // when the category's field no longer holds an object.
  if (!connected_p()) return nullptr;
  const cell category = *context::value_at(catalog_object.payload1, static_cast<uint32_t>(error_info(id).category));
  if (category.type() != TYPE_OBJECT) return nullptr;
  return context::value_at(category.payload1, error_position(id));
}

// ---- Text form ------------------------------------------------------------------------------

int32_t form_fields(cell* fields, cell& string, int32_t limit, int32_t stack_trace_level) {
  // start is kept so the answer can subtract exactly what this call appended.
  uint32_t start = text::length(string);
  error_category category;
  error_id id;
  // After repair the fields name internal/invalid-error, so the second resolve is expected to
  // succeed, and its result is not checked.
  if (!resolve(fields, category, id)) {
    repair(fields);
    resolve(fields, category, id);
  }
  text::append_c_string(string, "*** ");
  text::append_c_string(string, error_category_text(category));
  text::append_c_string(string, ": ");
  message_writer writer(fields, string, category == error_category::syntax);
  // A template in the live catalog is used in place of the built-in text.
  const cell* message = live_message(id);
  if (message)
    writer.write_value(cell(*message));
  else
    writer.write(error_info(id).message);

  text::append_c_string(string, "\n*** Where: ");
  append_where(string, fields[field::where]);
  text::append_c_string(string, "\n*** Near : ");
  append_cut(string, fields[field::near]);

  const cell& stack = fields[field::stack];
  // An integer stack is a call-stack position not yet recorded, and it is traced live at that
  // position. A block holds names already recorded by record_stack and is formed as is.
  if (stack_trace_level > 0 && stack.type() == TYPE_INTEGER) {
    text::append_c_string(string, "\n*** Stack: ");
    stack::form_trace(stack_trace_level, static_cast<uint32_t>(scalar::integer_value(stack)), string, unlimited);
  } else if (stack_trace_level > 0 && stack.type() == TYPE_BLOCK) {
    text::append_c_string(string, "\n*** Stack: ");
    cell copy = stack;
    actions::form(&copy, &string, nullptr, unlimited);
  }
  if (fields[field::files].type() == TYPE_BLOCK) {
    text::append_c_string(string, "\n*** Files: ");
    append_cut(string, fields[field::files]);
  }
  // The answer may fall below zero when more was written than limit.
  return limit - static_cast<int32_t>(text::length(string) - start);
}

void print_fields(cell* fields, int32_t stack_trace_level) {
  cell string;
  // The string starts with a capacity of 128 and grows as the text is appended.
  text::make_at(string, 128);
  form_fields(fields, string, unlimited, stack_trace_level);
  series_buffer* buffer = buffer_of(string.payload2);
  print_string(buffer->head(), buffer->used(), buffer->unit(), true);
}

// ---- The system objects errors read ----------------------------------------------------------

namespace {

void root_system_cells() {
  // The static flag makes the roots register once, even if connect_system is called again.
  static bool rooted = false;
  if (rooted) return;
  rooted = true;
  collector::add_root(&catalog_object);
  collector::add_root(&prototype_object);
  collector::add_root(&state_object);
  collector::add_root(&spare_no_memory);
}

// Copies the prototype into a new context (nothing is pushed: `fire` uses it on a full stack).
cell new_error() {
  if (!connected_p()) fire(error_id::internal_not_done);
  // The new object takes the prototype's context. Its context is then cloned, the prototype's
  // values are copied into the clone, and self is pointed at the new error.
  cell error = object::make_cell(prototype_object.payload1, error_class, 0, TYPE_ERROR);
  node_id from = prototype_object.payload1;
  node_id to = context::clone(error, context::kind_object);
  for (uint32_t i = 0; i < context::word_count(from); ++i) *context::value_at(to, i) = *context::value_at(from, i);
  *context::self_of(to) = error;
  return error;
}

const cell* state_field(const char* name) {
  if (!connected_p()) return nullptr;
  // The field is selected by an unbound word of that spelling from system/state.
  const cell& value = *object::select_word(state_object, unbound_word(name));
  return &value;
}

// While the value of a raised error is made, errors raised meanwhile get none; the first
// error is raised as it came. A no-memory error whose value cannot be made either gets the
// one made at start-up, so that a try still answers an error.
void build_value(fired_error& error) {
  static bool building = false;
  if (building || !connected_p()) return;
  building = true;
  // The raised error is copied first, because value_of may itself fire and replace the error being
  // recorded.
  const fired_error raised = error;
  try {
    cell value = value_of(raised);
    last_fired() = raised;
    last_fired().value = value;
  } catch (const system_throw_signal&) {
    // When making the value threw, the first error is still recorded, but without a value unless
    // it was a no-memory error.
    last_fired() = raised;
    if (raised.id == error_id::internal_no_memory) last_fired().value = spare_no_memory;
  }
  // The flag is cleared on both paths, so later errors get values again.
  building = false;
}

}  // namespace

void connect_system(const cell& catalog, const cell& prototype, const cell& state) {
  // The cells are rooted before they are assigned, so the collector keeps the system objects.
  root_system_cells();
  catalog_object = catalog;
  prototype_object = prototype;
  state_object = state;
  fired_error no_memory{error_id::internal_no_memory, 0, {none_cell, none_cell, none_cell}, none_cell, none_cell,
                        none_cell, none_cell};
  // The spare is made here, after the prototype is set, because value_of needs connected_p to be
  // true.
  spare_no_memory = value_of(no_memory);
  // The builder is installed only once the spare exists, since build_value may hand it out.
  set_value_builder(build_value);
}

// Only the prototype is checked. The catalog and state are assumed to be set in the same call.
bool connected_p() { return prototype_object.type() == TYPE_OBJECT; }

int32_t stack_trace_level() {
  const cell* level = state_field("stack-trace");
  return level && level->type() == TYPE_INTEGER ? scalar::integer_value(*level) : 0;
}

// ---- error! values ----------------------------------------------------------------------------

cell* fields(const cell& error) { return context::values(error.payload1); }

// A code outside the catalog raises script/out-of-range through fill_fields.
cell make_from_code(int32_t code) {
  cell value = new_error();
  fill_fields(fields(value), scalar::integer(code));
  return value;
}

cell value_of(const fired_error& error) {
  if (!connected_p()) return none_cell;
  cell value = new_error();
  fields_of(error, fields(value));
  return value;
}

uint32_t get_type(const cell& error) {
  const cell& type = fields(error)[field::type];
  return any_word_p(type.type()) ? word::symbol_of(type) : 0;
}

uint32_t get_id(const cell& error) {
  const cell& id = fields(error)[field::id];
  return any_word_p(id.type()) ? word::symbol_of(id) : 0;
}

void record_stack(const cell& error_value) {
  const cell error = error_value;
  // Only an error still holding an integer position is traced. A block means the stack was already
  // recorded, so the call does nothing.
  if (error.type() != TYPE_ERROR || fields(error)[field::stack].type() != TYPE_INTEGER) return;
  int32_t level = stack_trace_level();
  auto recorded = static_cast<uint32_t>(scalar::integer_value(fields(error)[field::stack]));
  // The trace block is allocated with 20 cells, and a level of 0 or below still traces one level.
  cell trace{TYPE_BLOCK, 0, alloc_cells(20), 0};
  stack::trace_words(level > 0 ? level : 1, trace, recorded);
  fields(error)[field::stack] = trace;
}

// record_stack does nothing for an error whose stack is already a block, so calling this twice
// records once.
bool capture_stack(const cell& error_value, bool flag) {
  const cell error = error_value;
  if (error.type() != TYPE_ERROR) return flag;
  uint8_t stack = fields(error)[field::stack].type();
  if (stack != TYPE_INTEGER && stack != TYPE_BLOCK) return flag;
  record_stack(error);
  const cell* files = state_field("source-files");
  // Files are copied only into an empty field, and only from a non-empty block in
  // system/state/source-files.
  if (fields(error)[field::files].type() == TYPE_NONE && files && files->type() == TYPE_BLOCK &&
      buffer_of(files->payload2)->count() > files->payload1) {
    cell source = *files;
    // The copy action writes into a pushed slot. The result is taken out before the slot is
    // popped, so the stack is left as it was.
    cell* result = stack::push_copy(none_cell);
    cell copy = *actions::copy(&source, result, nullptr, false, nullptr);
    stack::pop_cells(1);
    fields(error)[field::files] = copy;
  }
  return true;
}

// ---- Handlers -------------------------------------------------------------------------------

cell* make(cell*, cell* spec_value, int32_t) {
  // spec is copied into a local before the push, so later steps do not read through spec_value.
  const cell spec = *spec_value;
  cell* result = stack::push_copy(new_error());
  if (fill_fields(fields(*result), spec)) return result;
  cell block = spec;
  // A set-word spec is bound to the new error's context and evaluated, so each set-word assigns a
  // field. complete_fields then checks type and id and computes the code.
  context::bind(block, result->payload1, true);
  object::evaluate_spec(block);
  complete_fields(fields(*result));
  return result;
}

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  const cell error = *value;
  // The part argument is ignored, and the stack-trace level is read from system/state on each
  // call.
  return form_fields(fields(error), *buffer, limit, stack_trace_level());
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  // A value already being molded stops here, and limit comes back unchanged.
  if (cycles::detect(*value, buffer->payload2, limit, text_action::mold)) return limit;
  // Each piece of wrapper text is appended and its length is taken off limit.
  auto append = [&](const char* text) {
    text::append_c_string(*buffer, text);
    limit -= static_cast<int32_t>(std::strlen(text));
  };
  if (!options.only) append("make error! [");
  mold_options fields = options;
  // The fields are molded one level deeper than the surrounding brackets.
  fields.indent = options.indent + 1;
  limit = object::serialize(*value, *buffer, fields, limit, text_action::mold);
  if (options.only) return limit;
  // Unless flat, the closing bracket goes on its own line at the outer indent, four spaces per
  // level.
  if (!options.flat) {
    append("\n");
    for (int32_t i = 0; i < options.indent; ++i) append("    ");
  }
  append("]");
  return limit;
}

cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous, int32_t index,
                path_step_options options) {
  return object::eval_path(parent, element, value, path, container, previous, index, options);
}

int32_t compare(cell* value1, cell* value2, int32_t op) { return object::compare(value1, value2, op); }

void init() {
  // Paths and comparisons go through the object handlers. put and modify are registered as
  // unsupported.
  datatype::register_type(TYPE_ERROR, datatype::actions_row{
      .make = &make, .form = &form, .mold = &mold, .eval_path = &eval_path, .compare = &compare,
      .put = unsupported,
      .modify = unsupported});
}

}  // namespace tav::error
