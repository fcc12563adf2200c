// Number hand-offs: the lexer's readers, through which the number and compound scalar datatypes
// read their values from text. The lexer lies above the datatypes and installs them at start; a
// conversion that needs one not installed yet raises internal/not-done.
#pragma once
#include <cstdint>

#include "runtime/cell.hpp"

namespace tav::handoff {

// A number read from `count` units of `unit` bytes (1, 2 or 4) at `start`; `error` stays 0 on
// success and becomes non-zero when the text is not such a number.
using integer_reader = int32_t (*)(const void* start, int32_t count, int32_t unit, int32_t* error);
using float_reader = double (*)(const void* start, int32_t count, int32_t unit, int32_t* error);
// The first value the lexer loads from a text cell, written to `first`: unset! when the text
// holds none, a value of no number type when the lexer stopped before the text's end.
using text_scanner = void (*)(const cell& text, cell& first);

// A money! read from a text cell as a money literal, or unset! when the text is not one.
using money_reader = cell (*)(const cell& text);

struct readers {
  integer_reader string_to_integer = nullptr;
  float_reader string_to_float = nullptr;
  text_scanner transcode_first = nullptr;
  money_reader string_to_money = nullptr;
};
// The readers installed now; `install` replaces them all.
const readers& installed();
void install(const readers& from_lexer);

[[gnu::cold, noreturn]] void not_installed();

// The entry, or internal/not-done when its module has not installed it.
template <class Entry>
Entry need(Entry entry) {
  if (!entry) [[unlikely]] not_installed();
  return entry;
}

}  // namespace tav::handoff
