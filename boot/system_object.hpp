// The `system` object as far as the runtime builds it before the boot image: the error
// catalog (system/catalog/errors), the error prototype (system/standard/error) and the
// system/state fields that error forming and stack capture read.
#pragma once

#include "runtime/cell.hpp"

namespace tav::system_object {

// The object, none until built.
extern cell value;

// Builds the object, sets the global word `system` to it and connects errors to it. Needs the
// symbol table and the global context.
void init();
// Builds the whole object from its Tav source over the partial one, once the vocabulary is
// defined, and reconnects errors to it. Answers false when the object was built before.
bool complete();
// Sets again the fields that come from the process, as `complete` and the library's start-up
// set them: the program's path and command line, its arguments, the current folder, the cache
// folder under HOME, and the commit's date in the local zone. For a start that takes over the
// state of another process's start-up.
void refresh_process_fields();

}  // namespace tav::system_object
