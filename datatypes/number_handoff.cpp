// Number hand-offs: the lexer's entries, empty until it installs them.
#include "datatypes/number_handoff.hpp"

#include "runtime/errors.hpp"

namespace tav::handoff {

namespace {
readers installed_readers{};
}  // namespace

const readers& installed() { return installed_readers; }
void install(const readers& from_lexer) { installed_readers = from_lexer; }

void not_installed() { fire(error_id::internal_not_done); }

}  // namespace tav::handoff
