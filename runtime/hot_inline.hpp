// TAV_HOT_INLINE marks a small function of the interpreter's hottest paths that is always written
// into its callers: the profile-guided build would otherwise keep some out of line on paths its
// training runs seldom, a call for a few instructions. Under AddressSanitizer it is plain
// `inline`: the sanitizer's frames are larger, and written-in copies would grow the deepest
// recursion the interpreter allows past the stack the sanitizer keeps for itself when a throw
// unwinds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAV_HOT_INLINE inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_HOT_INLINE inline
#endif
#endif

#ifndef TAV_HOT_INLINE
#define TAV_HOT_INLINE [[gnu::always_inline]] inline
#endif
