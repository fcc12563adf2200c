// datatype!: values that name a type, the words of the type names, and the registration of
// every datatype module.
#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/block.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/context.hpp"
#include "datatypes/date.hpp"
#include "datatypes/error.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/port.hpp"
#include "datatypes/hash.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/image.hpp"
#include "datatypes/map.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/path.hpp"
#include "datatypes/point.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/time.hpp"
#include "datatypes/triple.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/values.hpp"
#include "datatypes/vector.hpp"
#include "datatypes/word.hpp"
#include "runtime/series.hpp"

namespace tav::datatype {

// Type ids run from 1 to `max_type_id_` inclusive. Each id with a name gets the word for that
// name, stored in its entry.
void make_words() {
  for (uint32_t type = 1; type <= tables::max_type_id_; ++type) {
    type_name_entry& entry = tables::names_[type];
    if (entry.name) entry.word = *word::load(entry.name);
  }
}

// The type id is kept in payload1, and the other payloads are 0.
void make_at(cell& target, uint8_t id) { target = cell{TYPE_DATATYPE, id, 0, 0}; }

cell* make_in(cell& block, uint8_t id) {
  // The datatype is written into a new cell at the end of the block.
  cell* slot = alloc_block_tail(block);
  make_at(*slot, id);
  return slot;
}

// Appends the type name and returns the limit reduced by the name's length.
int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  const type_name_entry& entry = type_name(value->payload1);
  text::append_c_part(*buffer, entry.name, entry.length);
  return limit - static_cast<int32_t>(entry.length);
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  const type_name_entry& entry = type_name(value->payload1);
  if (options.all) text::append_c_string(*buffer, "#(");
  // Mold writes one character more than form does. With `all`, it wraps the name in `#(` and `)`.
  // Example: a 7-character name gives limit - 8, or limit - 11 with `all`.
  text::append_c_part(*buffer, entry.name, entry.length + 1);
  if (options.all) text::append_c_string(*buffer, ")");
  return limit - static_cast<int32_t>(entry.length + 1) - (options.all ? 3 : 0);
}

// Only equality-like operations apply to datatypes. They give 0 when the other value is a datatype
// with the same id, else 1.
int32_t compare(cell* value1, cell* value2, int32_t op) {
  switch (op) {
    case actions::op::equal:
    case actions::op::not_equal:
    case actions::op::strict_equal:
    case actions::op::same:
    case actions::op::find:
      return value2->type() == TYPE_DATATYPE && value2->payload1 == value1->payload1 ? 0 : 1;
    // Ordering operations are reported as not comparable.
    default: return actions::not_comparable;
  }
}

void init() {
  register_type(TYPE_DATATYPE, actions_row{.form = &form, .mold = &mold, .compare = &compare});
}

namespace {

// Types whose module is not part of the build yet still exist by name: a row without any
// action, which their own registration replaces.
void register_names() {
  // Every id that `describe_type` names gets a placeholder row. The buffer holds the id in word 0
  // and the name pointer in word 2, with every other word zero.
  for (uint32_t id = 1; id < type_table_size; ++id) {
    if (!describe_type(static_cast<uint8_t>(id)).name) continue;
    registration_word buffer[registration_words] = {};
    buffer[0] = id;
    buffer[2] = reinterpret_cast<registration_word>(describe_type(static_cast<uint8_t>(id)).name);
    register_buffer(registration_words, buffer);
  }
}

}  // namespace

void register_all() {
  // The placeholder rows must exist first, since each module's `init` below replaces its own row.
  register_names();
  init();
  unset::init();
  none::init();
  logic::init();
  series::init();
  block::init();
  string::init();
  url::init();
  file::init();
  tag::init();
  email::init();
  integer::init();
  char_::init();
  float_::init();
  percent::init();
  symbol::init();
  context::init();
  word::init();
  set_word::init();
  lit_word::init();
  get_word::init();
  refinement::init();
  native::init();
  action::init();
  op::init();
  path::init();
  lit_path::init();
  set_path::init();
  get_path::init();
  function::init();
  routine::init();
  paren::init();
  issue::init();
  object::init();
  error::init();
  port::init();
  triple::init();
  pair::init();
  tuple::init();
  time::init();
  handle::init();
  date::init();
  money::init();
  ref::init();
  point2D::init();
  point3D::init();
  typeset::init();
  bitset::init();
  binary::init();
  vector::init();
  hash::init();
  map::init();
  image::init();
}

}  // namespace tav::datatype
