// Number hand-offs: the lexer's entries, empty until it installs them.
#include "datatypes/number_handoff.hpp"

#include "runtime/errors.hpp"

namespace tav::handoff {

integer_reader string_to_integer = nullptr;
float_reader string_to_float = nullptr;
money_reader string_to_money = nullptr;
text_scanner transcode_first = nullptr;

void not_installed() { fire(error_id::internal_not_done); }

}  // namespace tav::handoff
