// email!: addresses written user@host, with the user and host parts reachable by path.
#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/runtime_words.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"

namespace tav::email {
namespace {

// The range of the user or host part, in units from the buffer's offset.
struct part_range {
  uint32_t start;
  uint32_t count;
};

part_range range_of(cell& email, bool user) {
  uint32_t total = string::full_length_of(email);
  uint32_t head = total - string::length_of(email);
  int32_t found = string::find_char(email, '@');
  uint32_t at = found < 0 ? total : head + static_cast<uint32_t>(found);
  if (user) return {head, at - head};
  // min holds the host start at total when there is no '@', so the count is 0 and does not wrap.
  uint32_t start = std::min(at + 1, total);
  return {start, total - start};
}

}  // namespace

int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  return string::form(value, buffer, options.part, limit);
}

cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* container, cell* previous, int32_t index,
                path_step_options options) {
  // An integer step picks characters, just as it does in any string.
  if (element->type() == TYPE_INTEGER)
    return string::eval_path(parent, element, value, path, container, previous, index, options);
  // A step that is not a word gets symbol 0. Symbol 0 matches neither part name, so such a step
  // reaches the invalid-path error below.
  uint32_t symbol = element->type() == TYPE_WORD ? symbol::resolve(word::symbol_of(*element)) : 0;
  bool user = symbol != 0 && symbol == symbol::resolve(symbols::user);
  bool host = symbol != 0 && symbol == symbol::resolve(symbols::host);
  if (!user && !host) fire(error_id::script_invalid_path, path ? *path : none::value, *element);
  part_range range = range_of(*parent, user);
  // To read a part, its units are copied into a new buffer. The parent cell itself is then
  // overwritten with a string! at offset 0 over that copy.
  if (!value) {
    series_buffer* buffer = buffer_of(parent->payload2);
    series_buffer* copy = string::copy_units(buffer, range.start, range.count, nullptr, 0, buffer->unit());
    *parent = cell{TYPE_STRING, 0, copy->node, 0};
    return parent;
  }
  // To set a part, a copy of the cell is moved to the part's start, and range.count units there
  // are replaced by value. The change happens in the email's own buffer.
  cell at = *parent;
  at.payload1 = range.start;
  string::change(&at, value, static_cast<int32_t>(range.count), false, 1);
  return value;
}

void init() {
  datatype::register_type(TYPE_EMAIL, datatype::actions_row{
      .random = unsupported, .mold = &mold, .eval_path = &eval_path});
}

}  // namespace tav::email
