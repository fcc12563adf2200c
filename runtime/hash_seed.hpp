// The seed word of the string hash, fixed once at start-up before the first table is built. The
// hash tables keep it.
#pragma once
#include <cstdint>

namespace tav::hashtable {

// Sets the seed word; answers the one it replaces.
uint32_t seed_string_hash(uint32_t seed);

}  // namespace tav::hashtable
