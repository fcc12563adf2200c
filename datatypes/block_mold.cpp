// block!: text output. form writes the elements separated by spaces; mold adds the brackets,
// the line breaks and indentation of elements flagged to start a new line, and cycle markers.
#include <algorithm>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/text_output.hpp"
#include "runtime/cycle_stack.hpp"
#include "runtime/unicode.hpp"

namespace tav::block {
namespace {

using series::buffer;
using series::head_of;
using series::node_of;

// Counts the block elements whose mold is in progress. It is raised around each element by
// depth_guard and read through mold_depth, so nested blocks add one per level.
int32_t current_mold_depth = 0;

// Keeps the mold depth raised for one element, also when an error unwinds through it.
struct depth_guard {
  depth_guard() { ++current_mold_depth; }
  ~depth_guard() { --current_mold_depth; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;
};

// The last character written to the output, or -1 when nothing is.
int64_t last_char(const cell& output) {
  series_buffer* b = buffer(output);
  uint32_t count = b->count();
  if (count == 0) return -1;
  return unicode::get_unit(b->head(), count - 1, b->unit());
}

// The limit counts the characters still allowed, so each write returns it less what was written:
// one here.
int32_t write_char(cell& output, uint32_t c, int32_t limit) {
  text::append_char(output, c);
  return limit - 1;
}

// Writes four spaces per level. A zero or negative level writes nothing and leaves the limit
// unchanged; level 2 writes 8 spaces and takes 8 off the limit.
int32_t write_indent(cell& output, int32_t level, int32_t limit) {
  for (int32_t i = 0; i < level; ++i) text::append_c_string(output, "    ");
  return limit - 4 * std::max(level, 0);
}

}  // namespace

// A value already on the cycle stack returns the limit unchanged, and detect is left to write any
// marker. The guard keeps this block's node on that stack while its elements are formed, so a
// nested reference back to it is caught. The limit stops output only when part is given.
int32_t form(cell* value, cell* output, cell* part, int32_t limit) {
  if (cycles::detect(*value, output->payload2, limit, text_action::form)) return limit;
  cell block = *value;
  cycles::guard inside(node_of(block));
  int32_t total = static_cast<int32_t>(buffer(block)->count());
  for (int32_t i = std::max(head_of(block), 0); i < total; ++i) {
    if (part && limit <= 0) break;
    cell element = buffer(block)->cells()[i];
    limit = actions::form(&element, output, part, limit);
    // No separator follows the last element, and none is written after text that already ends in a
    // tab, newline or carriage return.
    if (i + 1 == total) break;
    int64_t c = last_char(*output);
    if (c != '\t' && c != '\n' && c != '\r') limit = write_char(*output, ' ', limit);
  }
  return limit;
}

int32_t mold(cell* value, cell* output, const mold_options& options, int32_t limit) {
  if (cycles::detect(*value, output->payload2, limit, text_action::mold)) return limit;
  cell block = *value;
  if (!options.only) limit = write_char(*output, '[', limit);
  cycles::guard inside(node_of(block));
  int32_t level = options.indent;
  bool raised = false;
  int32_t first = std::max(head_of(block), 0);
  int32_t total = static_cast<int32_t>(buffer(block)->count());
  for (int32_t i = first; i < total; ++i) {
    if (options.part && limit <= 0) break;
    cell element = buffer(block)->cells()[i];
    // A first element flagged for a new line (without only) raises the level by one for the whole
    // block. The closing bracket then goes on its own line at the outer level. With only, that
    // first element gets its indent but no leading newline. Any other flagged element starts a new
    // line at the current level, and unflagged elements after the first are separated by one
    // space.
    if (!options.flat && (element.header & cell_flag::new_line)) {
      if (i == first && !options.only) {
        ++level;
        raised = true;
      }
      if (!(i == first && options.only)) limit = write_char(*output, '\n', limit);
      limit = write_indent(*output, level, limit);
    } else if (i > first) {
      limit = write_char(*output, ' ', limit);
    }
    // Scoped per element, so the depth drops again even when molding the element raises an error.
    depth_guard depth;
    limit = actions::mold(&element, output, options.nested(level), limit);
  }
  if (raised) {
    --level;
    limit = write_char(*output, '\n', limit);
    limit = write_indent(*output, level, limit);
  }
  if (!options.only) limit = write_char(*output, ']', limit);
  return limit;
}

int32_t mold_depth() { return current_mold_depth; }

}  // namespace tav::block
