// handle!: OS and backend resource ids with their text forms and their order by id.
#include "datatypes/handle.hpp"

#include <cstdio>
#include <cstring>

#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"

namespace tav::handle {
namespace {

// Indexed by class; the null class prints no name.
constexpr const char* class_names[] = {nullptr, "fd", "monitor", "window", "font", "rich-text"};
// Six entries, so valid named classes are 1 to 5.
constexpr uint32_t class_count = sizeof class_names / sizeof class_names[0];

// Eight upper-case hexadecimal digits and "h".
int32_t write_id(const cell& value, cell& buffer) {
  char text[16];
  // Always nine characters: id 255 gives "000000FFh", which fits the 16-byte buffer with its
  // terminator.
  std::snprintf(text, sizeof text, "%08Xh", id_of(value));
  text::append_c_string(buffer, text);
  return 9;
}

}  // namespace

cell* make_at(cell& target, uint32_t id, uint32_t handle_class) {
  target = cell{TYPE_HANDLE, handle_class, id, 0xFFFFFFFF};
  return &target;
}

// Form writes only the id, so it uses up nine characters of the limit.
int32_t form(cell* value, cell* buffer, cell*, int32_t limit) { return limit - write_id(*value, *buffer); }

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  // Without /all only the type name is written, seven characters.
  if (!options.all) {
    text::append_c_string(*buffer, "handle!");
    return limit - 7;
  }
  text::append_c_string(*buffer, "#[handle! ");
  // Ten for "#[handle! " plus the nine of the id.
  int32_t written = 10 + write_id(*value, *buffer);
  uint32_t handle_class = class_of(*value);
  // A class outside the table has no name to print.
  if (handle_class > 0 && handle_class < class_count) {
    text::append_char(*buffer, ' ');
    text::append_c_string(*buffer, class_names[handle_class]);
    written += 1 + static_cast<int32_t>(std::strlen(class_names[handle_class]));
  }
  text::append_char(*buffer, ']');
  // The final 1 is the closing bracket: id 1 of class fd gives 10 + 9 + 1 + 2 + 1 = 23.
  return limit - written - 1;
}

int32_t compare(cell* value1, cell* value2, int32_t) {
  // Any value of another type compares as greater.
  if (value2->type() != TYPE_HANDLE) return 1;
  // Ids compare as signed numbers, so an id with its top bit set, such as 80000000h, sorts below
  // 1.
  auto a = static_cast<int32_t>(id_of(*value1)), b = static_cast<int32_t>(id_of(*value2));
  return a < b ? -1 : a > b ? 1 : 0;
}

void init() {
  // Only form, mold and compare work on handles; the other listed actions answer unsupported.
  datatype::register_type(TYPE_HANDLE, datatype::actions_row{
      .make = unsupported, .random = unsupported, .to = unsupported, .form = &form, .mold = &mold, .compare = &compare,
      .absolute = unsupported, .add = unsupported, .divide = unsupported, .multiply = unsupported,
      .negate = unsupported, .power = unsupported, .remainder = unsupported, .round = unsupported,
      .subtract = unsupported,
      .even_p = unsupported, .odd_p = unsupported, .and_ = unsupported, .complement = unsupported, .or_ = unsupported,
      .xor_ = unsupported});
}

}  // namespace tav::handle
