// The minimal `system` object: catalog/errors made from the one catalog table, state and
// standard/error.
#include "boot/system_object.hpp"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <string>
#include <string_view>

#include "build_facts.hpp"
#include "boot/build_record.hpp"
#include "boot/definitions.hpp"
#include "boot/global_load.hpp"
#include "boot/vocabulary.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/date.hpp"
#include "datatypes/error.hpp"
#include "datatypes/object.hpp"
#include "datatypes/port.hpp"
#include "datatypes/series.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "interpreter/interpreter.hpp"
#include "io/os.hpp"
#include "runtime/collector.hpp"
#include "runtime/errors.hpp"
#include "runtime/platform.hpp"
#include "runtime/process_state.hpp"
#include "runtime/start_snapshot.hpp"
#include "runtime/throw.hpp"
#include "runtime/series.hpp"

namespace tav::system_object {

namespace {

cell the_object{TYPE_NONE, 0, 0, 0};

constexpr const char* error_fields[] = {"code", "type", "id", "arg1", "arg2", "arg3", "near", "where", "stack", "files"};
static_assert(std::size(error_fields) == error::field_count);

constexpr uint32_t stack_trace_default = 1;
constexpr uint32_t source_files_room = 4;

cell name_word(const char* name, uint8_t type = TYPE_WORD) {
  return word::make_cell(type, 0, symbol::make(name), static_cast<int32_t>(word::unresolved));
}

node_id new_context(uint32_t slots) { return context::create(slots, false, true, 0, context::kind_object); }

void add(node_id context, const char* name, const cell& field_value) {
  const cell copy = field_value;
  context::add_with(context, name_word(name), copy);
}

cell finish(node_id context) {
  cell object = object::make_cell(context, object::next_class_id(), 0);
  *context::self_of(context) = object;
  return object;
}

cell string_of(const char* start, size_t length) {
  cell string;
  text::make_at(string, static_cast<uint32_t>(length));
  text::append_c_part(string, start, static_cast<uint32_t>(length));
  return string;
}

// A catalog template as a value: a string, a block of strings and (get-)words, or a word.
cell template_value(const char* t) {
  if (*t == '"') return string_of(t + 1, std::strlen(t) - 2);
  if (*t != '[') return name_word(t);
  cell block{TYPE_BLOCK, 0, alloc_cells(8), 0};
  for (++t; *t && *t != ']';) {
    if (*t == ' ') {
      ++t;
      continue;
    }
    if (*t == '"') {
      const char* close = std::strchr(t + 1, '"');
      const cell string = string_of(t + 1, static_cast<size_t>(close - t - 1));
      *alloc_block_tail(block) = string;
      t = close + 1;
      continue;
    }
    uint8_t type = *t == ':' ? TYPE_GET_WORD : TYPE_WORD;
    if (*t == ':') ++t;
    char name[8] = {};
    size_t length = 0;
    while (t[length] && t[length] != ' ' && t[length] != ']' && length < sizeof name - 1) ++length;
    std::memcpy(name, t, length);
    t += length;
    const cell word = name_word(name, type);
    *alloc_block_tail(block) = word;
  }
  return block;
}

cell category_object(error_category category) {
  node_id context = new_context(8);
  add(context, "code", scalar::integer(static_cast<int32_t>(category) * 100));
  const char* title = error_category_text(category);
  add(context, "type", string_of(title, std::strlen(title)));
  for (uint16_t i = 0; i < static_cast<uint16_t>(error_id::count); ++i) {
    const error_entry& entry = error_info(static_cast<error_id>(i));
    if (entry.category == category) add(context, entry.word, template_value(entry.message));
  }
  return finish(context);
}

cell errors_object() {
  node_id context = new_context(error_category_count);
  for (uint32_t c = 0; c < error_category_count; ++c) {
    auto category = static_cast<error_category>(c);
    add(context, error_category_word(category), category_object(category));
  }
  return finish(context);
}

cell catalog_object(const cell& errors) {
  node_id context = new_context(5);
  for (const char* name : {"datatypes", "actions", "natives", "accessors"}) add(context, name, none::value);
  add(context, "errors", errors);
  return finish(context);
}

// interpreted?, callbacks and GC are functions and objects of the boot image; they are none
// here and keep their places, so that the fields read by position stay where they belong.
cell state_object() {
  node_id context = new_context(6);
  add(context, "interpreted?", none::value);
  add(context, "last-error", none::value);
  add(context, "stack-trace", scalar::integer(stack_trace_default));
  add(context, "source-files", cell{TYPE_BLOCK, 0, alloc_cells(source_files_room), 0});
  add(context, "callbacks", none::value);
  add(context, "GC", none::value);
  return finish(context);
}

cell error_prototype() {
  node_id context = new_context(error::field_count);
  for (const char* name : error_fields) add(context, name, none::value);
  return finish(context);
}

cell standard_object(const cell& prototype) {
  node_id context = new_context(1);
  add(context, "error", prototype);
  return finish(context);
}

}  // namespace

const cell& value() { return the_object; }

void forget() { the_object = cell{TYPE_NONE, 0, 0, 0}; }

void init() {
  static bool rooted = false;
  if (!rooted) {
    collector::add_root(&the_object);
    interpreter::register_system_object(&the_object);
    port::register_system_object(&the_object);
  }
  rooted = true;
  const cell errors = errors_object();
  const cell catalog = catalog_object(errors);
  const cell state = state_object();
  const cell prototype = error_prototype();
  const cell standard = standard_object(prototype);
  node_id context = new_context(4);
  add(context, "catalog", catalog);
  add(context, "state", state);
  add(context, "standard", standard);
  add(context, "facts", none::value);
  the_object = finish(context);
  cell name;
  word::make_at(name, symbol::make("system"));
  context::set(name, the_object);
  error::connect_system(errors, prototype, state);
}

namespace {

cell file_named(const char* path, size_t length) {
  cell* saved = stack::top();
  const cell file = *file::load(reinterpret_cast<const uint8_t*>(path), length, string::encoding::utf8);
  stack::top() = saved;
  return file;
}

// The built executable's path, from the running process.
// None of the build's folders goes into a snapshot: while one is made the program has no path.
cell executable_path() {
  if (start_snapshot::making()) return file_named("", 0);
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return file_named(path, length > 0 ? static_cast<size_t>(length) : 0);
}

cell command_line() {
  cell line;
  os::get_command_line(line);
  return line;
}

// None, or the build's git facts as strings, appended one by one so the block roots them.
cell git_record() {
  if (!boot::build_git_known) return none::value;
  cell record = cell{TYPE_BLOCK, 0, alloc_cells(6), 0};
  *stack::push_cell() = record;
  for (const char* text : boot::build_git) *alloc_block_tail(record) = string_of(text, std::strlen(text));
  --stack::top();
  return record;
}

// The commit's date, shown in the zone of the machine that runs the program.
cell git_date() {
  const uint32_t local_zone = platform::get_date(false) & date::zone_mask;
  return *date::push_epoch(std::strtoll(boot::build_git[3], nullptr, 10), local_zone);
}

// The values the Tav source cannot make itself: version, build-basename, words, command line,
// git record, the build's date and the commit's date.

// Each fact is appended as soon as it is made, so the block, held in the partial object, roots it.
void fill_facts(cell& facts) {
  facts = cell{TYPE_BLOCK, 0, alloc_cells(7), 0};
  cell fact = string_of(TAV_VERSION, std::strlen(TAV_VERSION));
  *alloc_block_tail(facts) = fact;
  fact = executable_path();
  *alloc_block_tail(facts) = fact;
  fact = *context::self_of(context::global());
  *alloc_block_tail(facts) = fact;
  fact = command_line();
  *alloc_block_tail(facts) = fact;
  fact = git_record();
  *alloc_block_tail(facts) = fact;
  fact = *date::push_epoch(build_facts::epoch, date::zone_from_minutes(build_facts::zone_minutes));
  *alloc_block_tail(facts) = fact;
  fact = boot::build_git_known ? git_date() : none::value;
  *alloc_block_tail(facts) = fact;
}

cell field(const cell& object, const char* name) { return *object::select_word(object, *word::load(name)); }

}  // namespace

bool complete() {
  // Built once: a vocabulary defined again keeps the object it has.
  cell* facts = object::select_word(the_object, *word::load("facts"));
  if (facts == &none::value) return false;
  cell* saved = stack::top();
  fill_facts(*facts);
  const cell source = boot::source_block("system");
  *stack::push_cell() = source;
  interpreter::do_block(source, false);
  stack::top() = saved;
  cell name;
  word::make_at(name, symbol::make("system"));
  const cell made = *context::get(name);
  if (made.type() != TYPE_OBJECT) runtime_error(fatal::assertion_failed);
  the_object = made;
  error::connect_system(field(field(the_object, "catalog"), "errors"), field(field(the_object, "standard"), "error"),
                        field(the_object, "state"));
  return true;
}

namespace {

// Each `:none` of the code, in order, stands for the next value.
constexpr std::string_view refresh_code =
    "system/build/config/build-basename: :none system/script/args: :none "
    "modify system/options/path 'owned none set-quiet in system/options 'path get-current-dir "
    "modify system/options/path 'owned reduce [system/options 'path] "
    "system/options/cache: append to file! :none {/.tav/} ";
constexpr std::string_view refresh_arguments_code =
    "system/options/boot: :none system/options/args: :none remove/part system/script/args :none ";
constexpr std::string_view refresh_git_code = "system/build/git/date: :none ";

std::string_view folder_of_cache() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string_view(home) : std::string_view("/tmp");
}

void fill_placeholders(const cell& code, const cell& values) {
  const uint32_t none_symbol = symbol::make("none");
  series_buffer* buffer = series::buffer(code);
  uint32_t next = 0;
  for (uint32_t i = 0; i < buffer->count(); ++i) {
    cell& c = buffer->cells()[i];
    if (c.type() == TYPE_GET_WORD && word::symbol_of(c) == none_symbol) c = series::buffer(values)->cells()[next++];
  }
}

// Sets again the fields that come from the process, as `complete` and the library's start-up
// set them: the program's path and command line, its arguments, the current folder, the cache
// folder under HOME, and the commit's date in the local zone.
void refresh_process_fields() {
  cell* saved = stack::top();
  cell* values = stack::push_cell();
  *values = cell{TYPE_BLOCK, 0, alloc_cells(8), 0};
  *alloc_block_tail(*values) = executable_path();
  *alloc_block_tail(*values) = command_line();
  const std::string_view home = folder_of_cache();
  *alloc_block_tail(*values) = string_of(home.data(), home.size());
  std::string text(refresh_code);
  cell* parts = stack::push_cell();
  *parts = boot::startup_parts();
  if (parts->type() == TYPE_BLOCK) {
    text += refresh_arguments_code;
    for (uint32_t i = 0; i < 3; ++i) {
      const cell part = series::buffer(*parts)->cells()[i];
      *alloc_block_tail(*values) = part;
    }
  }
  if (boot::build_git_known) {
    text += refresh_git_code;
    *alloc_block_tail(*values) = git_date();
  }
  cell* code = stack::push_cell();
  *code = boot::load_global(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  fill_placeholders(*code, *values);
  interpreter::do_block(*code, false);
  stack::top() = saved;
}

[[maybe_unused]] const bool process_fields_added =
    process_state::add(process_state::step::system_object, refresh_process_fields);

}  // namespace

}  // namespace tav::system_object
