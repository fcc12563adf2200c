// port!: made from a spec and a registered scheme; every series and I/O action is forwarded
// to the actor object's function of the same name, with the port and the action's arguments.
#include "datatypes/port.hpp"

#include <string>
#include <type_traits>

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
#include "runtime/errors.hpp"

namespace tav::port {

namespace {

// Creates port objects by copying system/standard/port and filling its spec, scheme and actor
// fields, and otherwise forwards behaviour: each action handler packs the port and its arguments
// into a flat cell list, following the codes in the layouts table, and calls the actor's function
// of that name through the hook installed with set_actor_caller. register_system_object must run
// before make or any system lookup, and the hook must be set before any action, else
// internal_not_done is raised. read and write are composed from open, copy, insert and close calls
// on a stack copy of the port.
actor_caller call_actor_hook = nullptr;

// Set by register_system_object; every lookup of schemes and standard objects starts here.
const cell* system_value = nullptr;

// The fields of a port, in the order of system/standard/port.
inline constexpr uint32_t spec_field = 0, scheme_field = 1, actor_field = 2;

// A non-object gives none, so a chained lookup through system_field answers none rather than
// raising here.
cell field(const cell& object, const char* name) {
  if (object.type() != TYPE_OBJECT) return none::value;
  return *object::select_word(object, *word::load(name));
}

cell system_field(const char* group, const char* name) {
  if (!system_value) fire(error_id::internal_not_done);
  const cell outer = group ? field(*system_value, group) : *system_value;
  return field(outer, name);
}

// The value after the word in a block of name/value pairs, or none.
cell scheme_named(const cell& word) {
  const cell schemes = system_field(nullptr, "schemes");
  if (schemes.type() != TYPE_BLOCK) return none::value;
  series_buffer* buffer = buffer_of(schemes.payload2);
  const uint32_t wanted = symbol::resolve(word::symbol_of(word));
  // Steps one cell at a time from the block's index and stops before the last cell, since a name
  // needs a following value.
  for (uint32_t i = schemes.payload1; i + 1 < buffer->count(); ++i) {
    const cell item = buffer->cells()[i];
    if (plain_word_p(item.type()) && symbol::resolve(word::symbol_of(item)) == wanted)
      return buffer->cells()[i + 1];
  }
  return none::value;
}

cell actor_of(const cell& port) {
  const node_id context = object::context_of(port);
  // The actor sits in the context's actor_field slot; a context too short for it, or a non-object
  // there, raises invalid-port.
  const cell actor = context::word_count(context) > actor_field ? *context::value_at(context, actor_field)
                                                                 : none::value;
  if (actor.type() != TYPE_OBJECT) fire(error_id::access_invalid_port);
  return actor;
}

// Calls the actor's function named `action` with the cells (the port first).
cell forward(const char* action, cell* values, uint32_t count) {
  const cell actor = actor_of(values[0]);
  const cell name = *word::load(action);
  const cell function = *object::select_word(actor, name);
  // The actor must hold a function! under the action's own name.
  if (function.type() != TYPE_FUNCTION) fire(error_id::access_no_port_action, name);
  if (!call_actor_hook) fire(error_id::internal_not_done);
  return call_actor_hook(function, name, values, count);
}

// ---- The forwarders ---------------------------------------------------------------------------
// What each typed argument after the port becomes, one code per argument:
//   v  the value itself              r  a refinement argument: its flag, then it or none
//   f  a flag                        -  nothing (the handler's own bookkeeping)
//   p  a /part count, -1 for none    d  a /dup count, 1 for none
//   F  find's refinements, S those of select, T those of trim, O those of sort, open, insert,
//      append or take, each spelled out as r, f, v, p and d (insert's tail flag is the action's own)
// The stack-dispatched actions (at, skip, head ...) take their arguments from the stack.
struct layout {
  action_slot slot;
  const char* word;
  const char* codes;
};

// Each code string needs one character per handler parameter after the port; forwarder checks this
// at compile time.
constexpr layout layouts[] = {
    {action_slot::append, "append", "vO"},    {action_slot::at, "at", "v"},
    {action_slot::back, "back", ""},          {action_slot::change, "change", "vpfd"},
    {action_slot::clear, "clear", ""},        {action_slot::copy, "copy", "-rfr"},
    {action_slot::find, "find", "vF"},        {action_slot::head, "head", ""},
    {action_slot::head_p, "head?", ""},       {action_slot::index_p, "index?", ""},
    {action_slot::insert, "insert", "vO"},    {action_slot::length_p, "length?", ""},
    {action_slot::move, "move", "vr"},        {action_slot::next, "next", ""},
    {action_slot::pick, "pick", "-v"},        {action_slot::poke, "poke", "-vv"},
    {action_slot::put, "put", "vvf"},         {action_slot::remove, "remove", "r-"},
    {action_slot::reverse, "reverse", "r-"},  {action_slot::select, "select", "vS"},
    {action_slot::sort, "sort", "O"},         {action_slot::skip, "skip", "v"},
    {action_slot::swap, "swap", "v"},         {action_slot::tail, "tail", ""},
    {action_slot::tail_p, "tail?", ""},       {action_slot::take, "take", "rO"},
    {action_slot::trim, "trim", "T"},         {action_slot::create, "create", ""},
    {action_slot::close, "close", ""},        {action_slot::delete_, "delete", ""},
    {action_slot::modify, "modify", "vvf"},   {action_slot::open, "open", "O"},
    {action_slot::query, "query", ""},        {action_slot::rename, "rename", "v"},
    {action_slot::update, "update", ""},
};

// Evaluated at compile time in forwarder; the fallback to the first entry is reached only for a
// slot with no entry.
constexpr const layout& layout_of(action_slot slot) {
  for (const layout& entry : layouts)
    if (entry.slot == slot) return entry;
  return layouts[0];
}

// Up to 18 cells: the port and the longest layout (find) spelled out.
struct arguments {
  cell values[20];
  uint32_t count = 0;
  // The layouts and the hand-built lists must stay within the 20 cells of values.
  void add(const cell& value) { values[count++] = value; }
  void add(char code, cell* value) {
    if (code == '-') return;
    // An 'r' code sends a logic flag for whether the refinement was given, then its value; 'v'
    // sends only the value, with none for null.
    if (code == 'r') add(logic::value_of(value != nullptr));
    add(value ? *value : none::value);
  }
  void add(char code, bool flag) {
    if (code != '-') add(logic::value_of(flag));
  }
  void add(char code, const find_options& options) {
    add('r', options.part);
    for (bool flag : {options.only, options.case_sensitive, options.same, options.any}) add('f', flag);
    add('r', options.with);
    add('r', options.skip);
    add('f', options.last);
    add('f', options.reverse);
    // select's options stop here; find also sends tail and match.
    if (code != 'F') return;
    add('f', options.tail);
    add('f', options.match);
  }
  void add(char, const trim_options& options) {
    for (bool flag : {options.head, options.tail, options.auto_, options.lines, options.all}) add('f', flag);
    add('r', options.with);
  }
  void add(char, const sort_options& options) {
    add('f', options.case_sensitive);
    for (cell* argument : {options.skip, options.comparator, options.part}) add('r', argument);
    for (bool flag : {options.all, options.reverse, options.stable}) add('f', flag);
  }
  void add(char, const open_options& options) {
    for (bool flag : {options.new_, options.read, options.write, options.seek}) add('f', flag);
    add('v', options.allow);
  }
  void add(char, insert_options options) {
    add('p', options.part);
    add('f', options.only);
    add('d', options.dup);
  }
  void add(char, take_options options) {
    add('f', options.deep);
    add('f', options.last);
  }
  void add(char code, int32_t number) {
    // A /part of -1 and a /dup of 1 mean not given: 'p' with 5 adds true and 5, while 'd' with 1
    // adds false and none.
    const bool given = code == 'p' ? number != -1 : number != 1;
    if (code == '-') return;
    add(logic::value_of(given));
    add(given ? scalar::integer(number) : none::value);
  }
};

template <action_slot Slot, class Signature>
struct forwarder;

template <action_slot Slot, class Result, class... Rest>
struct forwarder<Slot, Result(cell*, Rest...)> {
  static Result call(cell* port, Rest... rest) {
    constexpr const layout& entry = layout_of(Slot);
    // Compilation fails when a layout's codes and the handler's parameter count disagree.
    static_assert(sizeof...(Rest) == std::char_traits<char>::length(entry.codes));
    arguments list;
    list.add(*port);
    uint32_t i = 0;
    (list.add(entry.codes[i++], rest), ...);
    const cell answer = forward(entry.word, list.values, list.count);
    // Handlers that answer a count get the actor's integer!, or -1 for any other answer; the rest
    // get the answer pushed on the stack.
    if constexpr (std::is_same_v<Result, int32_t>) {
      return answer.type() == TYPE_INTEGER ? scalar::integer_value(answer) : -1;
    } else {
      return stack::push_copy(answer);
    }
  }
};

// The stack-dispatched actions: the port and the index are the cells of the call; the answer
// is left in the first.
template <action_slot Slot>
struct forwarder<Slot, cell*()> {
  static cell* call() {
    constexpr const layout& entry = layout_of(Slot);
    arguments list;
    list.add(*stack::argument(0));
    // Only layouts whose codes start with v pass the second stack cell; an empty code string reads
    // its terminating zero here.
    if (entry.codes[0] == 'v') list.add(*stack::argument(1));
    *stack::argument(0) = forward(entry.word, list.values, list.count);
    return stack::argument(0);
  }
};

template <action_slot Slot>
constexpr auto forwarded = &forwarder<Slot, handler_signature<Slot>>::call;

// poke takes its index before its value.
cell* poke(cell* port, int32_t, cell* value, cell* index) {
  // The handler receives the value before the index, but the actor is sent the port, the index,
  // then the value, so the list is built by hand.
  arguments list;
  list.add(*port);
  list.add(*index);
  list.add(*value);
  return stack::push_copy(forward("poke", list.values, list.count));
}

int32_t append_text(cell& buffer, const char* text, int32_t limit) {
  text::append_c_string(buffer, text);
  return limit - static_cast<int32_t>(std::char_traits<char>::length(text));
}

cell open_flags(cell& port, bool write, bool seek) {
  arguments list;
  list.add(port);
  // open's four flags in layout order (new, read, write, seek), then none for allow.
  for (bool flag : {false, false, write, seek}) list.add(logic::value_of(flag));
  list.add(none::value);
  return forward("open", list.values, list.count);
}

cell copy_part(cell& port, cell* part) {
  arguments list;
  list.add(port);
  // Matches copy's layout "-rfr": /part as given, deep false, types not given.
  list.add('r', part);
  list.add('f', false);
  list.add('r', static_cast<cell*>(nullptr));
  return forward("copy", list.values, list.count);
}

void close_port(cell& port) {
  cell value = port;
  forward("close", &value, 1);
}

}  // namespace

void register_system_object(const cell* system) { system_value = system; }

cell* make(cell*, cell* spec_value, int32_t) {
  cell* spec = stack::push_copy(*spec_value);
  // A block spec is filled into an object made from system/standard/url-parts; an object spec is
  // used as given; anything else has no scheme.
  if (spec->type() == TYPE_BLOCK) {
    cell* prototype = stack::push_copy(system_field("standard", "url-parts"));
    if (prototype->type() != TYPE_OBJECT) fire(error_id::internal_not_done);
    *spec = *object::make(prototype, spec, TYPE_OBJECT);
  } else if (spec->type() != TYPE_OBJECT) {
    fire(error_id::access_no_scheme, *spec);
  }
  const node_id spec_context = object::context_of(*spec);
  // The spec's first field must hold a word!, taken as the scheme name.
  const cell scheme = context::word_count(spec_context) ? *context::value_at(spec_context, 0) : none::value;
  if (scheme.type() != TYPE_WORD) fire(error_id::access_no_scheme, *spec);

  // A copy of system/standard/port is retyped as port!, given port_class and made its own self
  // before its fields are set.
  cell* port = object::copy_object(system_field("standard", "port"), false, nullptr);
  set_type(*port, TYPE_PORT);
  port->payload2 = port_class;
  const node_id context = object::context_of(*port);
  *context::self_of(context) = *port;
  *context::value_at(context, spec_field) = *spec;
  *context::value_at(context, scheme_field) = scheme;

  // The scheme word is looked up in system/schemes; an unknown scheme, or an actor that is neither
  // object nor handle, raises before the port is answered.
  const cell found = scheme_named(scheme);
  if (found.type() != TYPE_OBJECT) fire(error_id::access_unknown_scheme, *spec);
  const cell actor = field(found, "actor");
  if (actor.type() != TYPE_OBJECT && actor.type() != TYPE_HANDLE) fire(error_id::access_invalid_actor, *spec);
  *context::value_at(context, actor_field) = actor;
  return port;
}

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  return mold(value, buffer, {.part = part}, limit);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  limit = append_text(*buffer, "make port! [", limit);
  mold_options fields = options;
  // Fields are written one indent level deeper; the closing bracket gets the caller's level, four
  // spaces per level.
  fields.indent = options.indent + 1;
  limit = object::serialize(*value, *buffer, fields, limit, text_action::mold);
  for (int32_t level = 0; level < options.indent; ++level) limit = append_text(*buffer, "    ", limit);
  return append_text(*buffer, "]", limit);
}

cell* read(cell* source, const read_options& options) {
  cell* port = stack::push_copy(*source);
  // Opens for reading (write off, seek when /seek was given), copies with /part, then closes; the
  // copy is the answer and open's own answer is unused.
  open_flags(*port, false, options.seek != nullptr);
  cell* result = stack::push_copy(copy_part(*port, options.part));
  close_port(*port);
  return result;
}

cell* write(cell* destination, cell* data, const write_options& options) {
  cell* port = stack::push_copy(*destination);
  open_flags(*port, true, options.seek != nullptr);
  arguments list;
  list.add(*port);
  list.add(*data);
  // Only an integer! /part becomes a count; any other /part is sent as not given.
  const bool counted = options.part && options.part->type() == TYPE_INTEGER;
  list.add('p', counted ? scalar::integer_value(*options.part) : -1);
  list.add('f', false);
  list.add('d', 1);
  forward("insert", list.values, list.count);
  // After the insert, the answer is a copy of the port with the same /part, taken before closing.
  cell* result = stack::push_copy(copy_part(*port, options.part));
  close_port(*port);
  return result;
}

void init() {
  using S = action_slot;
  // poke, read and write have their own handlers; every other listed action goes through the
  // generic forwarder and its layout.
  datatype::register_type(TYPE_PORT, datatype::actions_row{
      .make = &make, .form = &form, .mold = &mold,
      .append = forwarded<S::append>, .at = forwarded<S::at>, .back = forwarded<S::back>,
      .change = forwarded<S::change>, .clear = forwarded<S::clear>, .copy = forwarded<S::copy>,
      .find = forwarded<S::find>, .head = forwarded<S::head>, .head_p = forwarded<S::head_p>,
      .index_p = forwarded<S::index_p>, .insert = forwarded<S::insert>, .length_p = forwarded<S::length_p>,
      .move = forwarded<S::move>, .next = forwarded<S::next>,
      .pick = forwarded<S::pick>, .poke = &poke, .put = forwarded<S::put>, .remove = forwarded<S::remove>,
      .reverse = forwarded<S::reverse>, .select = forwarded<S::select>, .sort = forwarded<S::sort>,
      .skip = forwarded<S::skip>, .swap = forwarded<S::swap>, .tail = forwarded<S::tail>,
      .tail_p = forwarded<S::tail_p>, .take = forwarded<S::take>, .trim = forwarded<S::trim>,
      .create = forwarded<S::create>, .close = forwarded<S::close>, .delete_ = forwarded<S::delete_>,
      .modify = forwarded<S::modify>, .open = forwarded<S::open>, .query = forwarded<S::query>, .read = &read,
      .rename = forwarded<S::rename>, .update = forwarded<S::update>, .write = &write});
}

// Until this runs, every forwarded action raises internal_not_done.
void set_actor_caller(actor_caller caller) { call_actor_hook = caller; }

}  // namespace tav::port
