// The CSV codec's reader: load-csv's reading of text into rows, done without the grammar.
#pragma once
#include "datatypes/function.hpp"
#include "runtime/cell.hpp"

namespace tav::library::csv {

// read-rows text delimiter quote flat strict ignore-empty: the text read as load-csv's grammar
// reads it with that delimiter (char! or string!) and quote character, without /trim, /header and
// /as-records. Answers the block of rows (one block of every value with `flat`), an integer N
// where the grammar stops at line N, false where a line's length differs from the first's (with
// `strict`), or none for a delimiter or quote the reader leaves to the grammar (empty, or holding
// the quote, a carriage return or a line feed). The test build answers none for every text under
// TAV_CSV_READER=0, to compare against.
routine::answer read_rows(cell* arguments);

}  // namespace tav::library::csv
