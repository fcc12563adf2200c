// Loading text as code of the global context: the lexer binds the words it makes there.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::boot {

// The block of the values of the UTF-8 text; every word in it and in its blocks, parens and
// paths is bound to the global context, which gets a slot for each word it did not have, as
// the lexer binds every word it makes. A syntax error is raised as the lexer raises it. Its
// names stay out of the lexer's name cache: start-up text is loaded once, and every start
// would otherwise write the cache's pages for a handful of names.
cell load_global(const uint8_t* text, uint32_t length);

}  // namespace tav::boot
