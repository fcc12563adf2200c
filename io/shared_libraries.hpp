// Shared libraries loaded at their first use: libcrypto for the digests, the image codecs'
// libraries and libcurl. A run that needs none of them never maps them, which spares every
// start-up their loading and relocation.
#pragma once

namespace tav::shared_libraries {

enum class library { crypto, png, jpeg, gif, tiff, curl };

// The library's handle, opened at the first call; raises access/cannot-open with the library's
// file name when it cannot be loaded.
void* handle(library which);
// The library's entry point `name`; raises as `handle` does, also when the library lacks it.
void* entry(library which, const char* name);

}  // namespace tav::shared_libraries
