// triple! and ref!: their cells, their text forms and their registrations.
#include "datatypes/triple.hpp"

#include <cstdio>

#include "datatypes/call_stack.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/text_output.hpp"

namespace tav {

namespace triple {

cell* make_at(cell& target, int32_t a, int32_t b, int32_t c) {
  target = cell{TYPE_TRIPLE, static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)};
  return &target;
}

int32_t form(cell* value, cell* buffer, cell*, int32_t limit) {
  char text[64];
  int written = std::snprintf(text, sizeof text, "make triple! [%d %d %d]", a_of(*value), b_of(*value), c_of(*value));
  text::append_c_string(*buffer, text);
  return limit - written;
}

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return form(value, buffer, options.part, limit);
}

void init() {
  datatype::register_type(TYPE_TRIPLE, datatype::actions_row{.form = &form, .mold = &mold});
}

}  // namespace triple

namespace ref {

// The at sign, then the text exactly as form of a string writes it: nothing escaped.
int32_t mold(cell* value, cell* buffer, const mold_options&, int32_t limit) {
  text::append_char(*buffer, '@');
  uint32_t before = text::length(*buffer);
  text::append_text(*buffer, value->payload2, value->payload1);
  return limit - 1 - static_cast<int32_t>(text::length(*buffer) - before);
}

void init() {
  datatype::register_type(TYPE_REF, datatype::actions_row{
      .random = unsupported, .mold = &mold, .eval_path = unsupported,
      .append = unsupported,
      .sort = unsupported, .trim = unsupported});
}

}  // namespace ref

}  // namespace tav
