// The JSON decoder's native part: resolving the backslash escapes of a decoded string.
#pragma once
#include "datatypes/function.hpp"
#include "runtime/cell.hpp"

namespace tav::library::json {

// unescape str: rewrites the string from its position to its tail with every escape resolved
// and answers it; a high surrogate escape without a low one after it raises script/invalid-data.
routine::answer unescape(cell* arguments);

// load-json of a string! read without the grammar: true with the value in `result`, the value
// the grammar makes, when every part of the text is of the kinds read here (no exponents, no
// integers over nine digits, no surrogate escapes, keys that are plain words or plain text, no
// more than 64 levels) and the text is JSON; false, having changed nothing, for any other text.
bool decode(const cell& input, cell& result);
// to-json without refinements, written without calling the library's writer: true with the text
// in `result` when the value holds only none, logic, integer, finite float, string, block and map
// values (map keys set-words or strings, no control characters but those with short escapes,
// no more than 64 levels); false, having changed nothing, for any other value.
bool encode(const cell& value, cell& result);

}  // namespace tav::library::json
