// The `system` object as far as the runtime builds it before the boot image: the error
// catalog (system/catalog/errors), the error prototype (system/standard/error) and the
// system/state fields that error forming and stack capture read.
#pragma once

#include "runtime/cell.hpp"

namespace tav::system_object {

// The object, none until built.
const cell& value();
// Drops the object, as before start-up builds it.
void forget();

// Builds the object, sets the global word `system` to it and connects errors to it. Needs the
// symbol table and the global context.
void init();
// Builds the whole object from its Tav source over the partial one, once the vocabulary is
// defined, and reconnects errors to it. Answers false when the object was built before.
bool complete();

}  // namespace tav::system_object
