// url!: network resources written scheme://..., their percent-encoded text form, URLs built
// from blocks and by path, and the I/O actions that start at a URL.
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/any_string.hpp"
#include "datatypes/call_stack.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/port.hpp"
#include "datatypes/registry.hpp"
#include "datatypes/scalar_support.hpp"
#include "datatypes/text_output.hpp"
#include "datatypes/types.hpp"
#include "datatypes/values.hpp"
#include "datatypes/word.hpp"
#include "runtime/errors.hpp"
#include "runtime/unicode_string.hpp"

namespace tav::url {
namespace {

using string::text_units;
using string::units_of;

// The slot is set to unset before make_at, so it starts from a defined cell. The new text is then
// retyped, for example to url!.
cell* push_new_text(uint32_t capacity, uint8_t type) {
  cell* result = stack::push_cell();
  *result = unset::value;
  text::make_at(*result, capacity);
  set_type(*result, type);
  return result;
}

// Forms a copy of the value, with INT32_MAX standing in for no length limit.
void append_formed(cell& target, const cell& value) {
  cell copy = value;
  actions::form(&copy, &target, nullptr, INT32_MAX);
}

bool spread_block_p(uint8_t type) { return type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH; }

// scheme://host[:port]/element/element#issue
cell* from_block(const cell& spec) {
  // The index is clamped to 0. An empty block, or one whose index is at or past its tail, raises
  // script/bad-to-arg.
  node_id node = spec.payload2;
  auto head = static_cast<uint32_t>(std::max(static_cast<int32_t>(spec.payload1), 0));
  uint32_t total = buffer_of(node)->count();
  if (head >= total) {
    cell type;
    datatype::make_at(type, TYPE_URL);
    fire(error_id::script_bad_to_arg, type, spec);
  }
  cell* result = push_new_text(32, TYPE_URL);
  auto element = [&](uint32_t i) { return buffer_of(node)->cells()[i]; };
  append_formed(*result, element(head));
  text::append_c_string(*result, "://");
  uint32_t i = head + 1;
  if (i < total) append_formed(*result, element(i++));
  if (i < total && element(i).type() == TYPE_INTEGER) {
    text::append_char(*result, ':');
    append_formed(*result, element(i++));
  }
  for (; i < total; ++i) {
    cell value = element(i);
    text::append_char(*result, value.type() == TYPE_ISSUE ? '#' : '/');
    append_formed(*result, value);
  }
  return result;
}

}  // namespace

void decode(const cell& string, cell& output) {
  unit_sink sink = unicode::string_sink(output.payload2);
  text_units text = units_of(string);
  // The sink makes its room before it reads: the text is pinned by the address held here.
  url::decode(text.data, text.count, text.width, sink);
  unicode::close_string_sink(sink);
}

void encode(const cell& string, cell& output, uint32_t mode) {
  text_units text = units_of(string);
  // The encoded size is known before anything is written, so one reservation covers it.
  size_t size = encoded_size(text.data, text.count, text.width, mode);
  series_buffer* out = buffer_of(output.payload2);
  uint32_t total = out->count();
  out = string::reserve(out, uint64_t{total} + size);
  // The text is read again because reserve answers a possibly moved buffer, which the string may
  // share.
  text = units_of(string);
  // Byte-wide output takes the encoded bytes in place at its end. Wider output gets them through a
  // temporary buffer, widened as they are appended.
  if (out->unit() == 1) {
    url::encode(text.data, text.count, text.width, mode, out->end());
    out->tail += static_cast<uint32_t>(size);
    return;
  }
  std::vector<uint8_t> bytes(size);
  url::encode(text.data, text.count, text.width, mode, bytes.data());
  text::append_c_part(output, reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(size));
}

// Only url! built from a block, paren or hash goes through from_block; everything else is built as
// a string.
cell* make(cell* prototype, cell* spec, int32_t type) {
  if (type == TYPE_URL && spread_block_p(spec->type())) return from_block(*spec);
  return string::make(prototype, spec, type);
}

cell* to(cell* prototype, cell* spec, int32_t type) {
  if (type == TYPE_URL && spread_block_p(spec->type())) return from_block(*spec);
  return string::to(prototype, spec, type);
}

// Only with `part` and a non-negative limit is the output cut. For example, a limit of 10 with 14
// units written keeps 10 and answers 0. Without `part` the answer can go negative.
int32_t mold(cell* value, cell* buffer, const mold_options& options, int32_t limit) {
  uint32_t before = text::length(*buffer);
  encode(*value, *buffer, url_mode);
  auto written = static_cast<int32_t>(text::length(*buffer) - before);
  if (options.part && limit >= 0 && written > limit) {
    text::truncate(*buffer, before + static_cast<uint32_t>(limit));
    written = limit;
  }
  return limit - written;
}

// A new URL or file: this one, one "/", then the element formed (a get-word! by its value).
cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t, path_step_options) {
  // Setting through a URL path raises script/bad-path-set, naming the path, or none when there is
  // none.
  if (value) fire(error_id::script_bad_path_set, path ? *path : none::value, *element);
  cell part = *element;
  if (part.type() == TYPE_GET_WORD) {
    part = *get_word::get(*element);
    stack::pop_cells(1);
  }
  cell formed = unset::value;
  text::make_at(formed, 16);
  append_formed(formed, part);

  cell result = unset::value;
  text::make_at(result, string::length_of(*parent) + string::length_of(formed) + 1);
  string::concatenate(result, *parent, -1, 0, string::concat_mode::append);
  uint32_t length = text::length(result);
  // Exactly one "/" joins the two pieces. If neither side has one, it is added. If both do, the
  // element's index moves past its own, so "a/" with "/b" gives "a/b".
  bool ends = length > 0 && string::at_index(result, length - 1) == '/';
  bool starts = !string::at_tail_p(formed) && string::at_index(formed, 0) == '/';
  if (!ends && !starts) text::append_char(result, '/');
  if (ends && starts) formed.payload1 = 1;
  string::concatenate(result, formed, -1, 0, string::concat_mode::append);
  // The result takes the parent's type, url! or file!, and replaces the parent cell, which is the
  // answer.
  set_type(result, parent->type());
  *parent = result;
  return parent;
}

namespace {

// Both hooks stay null until connected; a null hook makes the I/O actions raise internal/not-done.
http_requester http_request = nullptr;
url_parser parse_url = nullptr;

[[noreturn, gnu::cold]] void not_done() { fire(error_id::internal_not_done); }

// The scheme decides: http and https go to the HTTP client, the rest to ports.
bool http_p(const cell& url) {
  // A case-folded prefix test on the first four units, so "HTTPS" and any scheme starting with
  // "http" count. Texts shorter than four units go to ports.
  const text_units run = units_of(url);
  if (run.count < 4) return false;
  static constexpr char http[] = "http";
  for (uint32_t i = 0; i < 4; ++i)
    if ((unicode::get_unit(run.data, i, run.width) | 0x20) != static_cast<uint32_t>(http[i])) return false;
  return true;
}

cell* request(cell& url, const cell& method, const cell* headers, const cell* data, bool binary, bool lines,
              bool info) {
  if (!http_request) not_done();
  // The result slot is pushed as none before the call, so the requester fills a stack cell. A
  // false answer raises access/no-connect with the URL.
  cell* result = stack::push_cell();
  *result = none::value;
  if (!http_request(url, method, headers, data, binary, lines, info, *result)) fire(error_id::access_no_connect, url);
  return result;
}

bool http_data_p(uint8_t type) {
  return type == TYPE_NONE || type == TYPE_BLOCK || type == TYPE_STRING || type == TYPE_BINARY;
}

// A port whose spec is the URL's parsed parts; the parser must answer an object.
cell* port_of(cell& url) {
  if (!parse_url) not_done();
  // The parsed object becomes the port's spec; anything other than an object raises
  // script/invalid-arg.
  cell* parts = parse_url(url);
  if (parts->type() != TYPE_OBJECT) fire(error_id::script_invalid_arg, url);
  return port::make(nullptr, parts, TYPE_PORT);
}

}  // namespace

// Each connect answers the hook it replaced, so a caller can restore it. Connecting nullptr makes
// the actions raise not-done again.
http_requester connect_http(http_requester requester) { return std::exchange(http_request, requester); }
url_parser connect_url_parser(url_parser parser) { return std::exchange(parse_url, parser); }

// The opened port is the answer, whatever its actor's open answers.
cell* open(cell* url, const open_options& options) {
  cell* port = port_of(*url);
  actions::open(port, options);
  return stack::push_copy(*port);
}

cell* read(cell* source, const read_options& options) {
  // For HTTP, only the binary, lines and info options reach the request; part, seek and as raise
  // not-done.
  if (!http_p(*source)) return port::read(port_of(*source), options);
  if (options.part || options.seek || options.as) not_done();
  const cell method = scalar_support::word_named("get");
  return request(*source, method, nullptr, nullptr, options.binary, options.lines, options.info);
}

// The data is the body of a post, or a block [method headers data].
cell* write(cell* destination, cell* data, const write_options& options) {
  if (!http_p(*destination))
    return port::write(port_of(*destination), data, options);
  if (options.seek || options.allow || options.as) not_done();
  cell method = scalar_support::word_named("post");
  cell headers = none::value, body = *data;
  if (data->type() == TYPE_BLOCK) {
    const cell block = *data;
    // The index is clamped into 0 .. tail, so the count of items is never negative.
    const uint32_t head = std::min<uint32_t>(std::max(static_cast<int32_t>(block.payload1), 0),
                                             buffer_of(block.payload2)->count());
    const uint32_t count = buffer_of(block.payload2)->count() - head;
    const cell* items = buffer_of(block.payload2)->cells() + head;
    // An empty block is reported as the block itself, since it has no first item.
    if (count == 0 || items[0].type() != TYPE_WORD) fire(error_id::script_invalid_arg, count ? items[0] : block);
    method = items[0];
    if (count > 1 && items[1].type() != TYPE_BLOCK) fire(error_id::script_invalid_arg, items[1]);
    if (count > 1) headers = items[1];
    body = count > 2 ? items[2] : none::value;
  }
  if (!http_data_p(body.type())) fire(error_id::script_invalid_arg, body);
  return request(*destination, method, headers.type() == TYPE_BLOCK ? &headers : nullptr,
                 body.type() == TYPE_NONE ? nullptr : &body, options.binary, options.lines, options.info);
}

// random and reflect are marked unsupported, and no form handler is given here.
void init() {
  datatype::register_type(TYPE_URL, datatype::actions_row{
      .make = &make, .random = unsupported, .reflect = unsupported, .to = &to, .mold = &mold, .eval_path = &eval_path,
      .open = &open, .read = &read, .write = &write});
}

}  // namespace tav::url
