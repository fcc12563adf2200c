// Loading text as code of the global context: the lexer binds the words it makes there.
#include "boot/global_load.hpp"

#include "datatypes/values.hpp"
#include "interpreter/transcode.hpp"

namespace tav::boot {

cell load_global(const uint8_t* text, uint32_t length) {
  cell block = none::value;
  lexer::load_options options;
  options.remember_names = false;
  lexer::transcode(block, text, length, options, nullptr);
  return block;
}

}  // namespace tav::boot
