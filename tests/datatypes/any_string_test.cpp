// file!, url!, tag! and email!: registration, text forms and escapes, URLs from blocks and
// paths, percent-coding of cells, email parts by path, and the local form of files.
#include <unistd.h>

#include <functional>

#include "datatypes/any_string.hpp"
#include "datatypes/scalar_support.hpp"
#include "runtime/fire_helpers.hpp"
#include "text_fixture.hpp"

namespace tav {
namespace {

using testing::fired_by;
using testing::formed;
using testing::molded;
using testing::text_of;
using testing::texts::block_of_values;
using testing::texts::character;
using testing::integer;
using testing::texts::text_value;
using testing::texts::to_or_make;
using testing::texts::whole_text;
using TextTypes = testing::text_values;

// Looks up the registered handler for a type at an action slot, with the slot turned into its
// numeric index. The same lookup gives both the value under test and, for tag's reflect, the
// expected series handler.
erased_handler handler(uint8_t type, action_slot slot) {
  return datatype::handler_at(type, static_cast<uint32_t>(slot));
}

// Turns a function pointer of any signature into erased_handler, so a registry entry can be
// compared with a handler by address alone.
template <class F>
erased_handler erased(F* function) {
  return reinterpret_cast<erased_handler>(function);
}

// Each row names a type, a slot and what must sit there. That is either the type's own handler,
// one shared from another type (such as string::form for url!), or nullptr when the action is
// refused.
TEST_F(TextTypes, RegistrationOwnInheritedAndRefused) {
  using enum action_slot;
  struct row {
    uint8_t type;
    action_slot slot;
    erased_handler expected;
  };
  for (const row& r : {
           // file! reuses url::make and url::eval_path, while url! and email! take form from
           // string. tag!'s reflect must be the very handler TYPE_SERIES holds.
           row{TYPE_URL, make, erased(&url::make)},
           row{TYPE_URL, to, erased(&url::to)},
           row{TYPE_URL, mold, erased(&url::mold)},
           row{TYPE_URL, form, erased(&string::form)},
           row{TYPE_URL, eval_path, erased(&url::eval_path)},
           row{TYPE_URL, find, erased(&string::find)},
           row{TYPE_URL, read, erased(&url::read)},
           row{TYPE_URL, reflect, nullptr},
           row{TYPE_URL, delete_, nullptr},
           row{TYPE_FILE, make, erased(&url::make)},
           row{TYPE_FILE, eval_path, erased(&url::eval_path)},
           row{TYPE_FILE, mold, erased(&file::mold)},
           row{TYPE_FILE, read, erased(&file::read)},
           row{TYPE_FILE, rename, erased(&file::rename)},
           row{TYPE_FILE, open, nullptr},
           row{TYPE_FILE, take, erased(&string::take)},
           row{TYPE_TAG, form, erased(&tag::form)},
           row{TYPE_TAG, make, erased(&string::make)},
           row{TYPE_TAG, eval_path, erased(&string::eval_path)},
           row{TYPE_TAG, reflect, handler(TYPE_SERIES, reflect)},
           row{TYPE_TAG, read, nullptr},
           row{TYPE_EMAIL, mold, erased(&email::mold)},
           row{TYPE_EMAIL, form, erased(&string::form)},
           row{TYPE_EMAIL, eval_path, erased(&email::eval_path)},
           row{TYPE_EMAIL, append, erased(&string::insert)},
           row{TYPE_EMAIL, random, nullptr},
           row{TYPE_EMAIL, add, nullptr},
       }) {
    // The failure message names the type and the action word, so a failing row can be found
    // without counting rows.
    EXPECT_EQ(handler(r.type, r.slot), r.expected)
        << describe_type(r.type).name << " " << describe_action(static_cast<uint32_t>(r.slot)).word;
  }
}

TEST_F(TextTypes, TextForms) {
  struct row {
    cell value;
    const char* mold;
    const char* form;
  };
  // A file with a space or no text molds in the quoted %"..." form. Quotes mold as ^(22) and a
  // caret doubles. The third argument of text_value is the head, so "xa b" at 1 shows only "a b".
  // A URL molds with percent escapes but forms raw.
  for (const row& r : {
           row{text_value("a b", TYPE_FILE), "%\"a b\"", "a b"},
           row{text_value("", TYPE_FILE), "%\"\"", ""},
           row{text_value("dir/x.txt", TYPE_FILE), "%dir/x.txt", "dir/x.txt"},
           row{text_value("caf\xC3\xA9", TYPE_FILE), "%caf\xC3\xA9", "caf\xC3\xA9"},
           row{text_value("say \"hi\" ^", TYPE_FILE), "%\"say ^(22)hi^(22) ^^\"", "say \"hi\" ^"},
           row{text_value("a^b", TYPE_FILE), "%\"a^^b\"", "a^b"},
           row{text_value("xa b", TYPE_FILE, 1), "%\"a b\"", "a b"},
           row{text_value("http://h/a b?\xC3\xA9", TYPE_URL), "http://h/a%20b?%C3%A9", "http://h/a b?\xC3\xA9"},
           row{text_value("a", TYPE_TAG), "<a>", "<a>"},
           row{text_value("a@b.c", TYPE_EMAIL), "a@b.c", "a@b.c"},
       }) {
    EXPECT_EQ(molded(r.value), r.mold);
    EXPECT_EQ(formed(r.value), r.form);
  }
}

TEST_F(TextTypes, TextFormsWithAPart) {
  // Calls the mold entry with the limit as its part. The limit counts every character written, so
  // file "abcdef" at 3 gives "%ab" and URL "a b" at 4 gives "a%20", with the escape's three
  // characters all counted.
  auto mold_part = [](cell value, int32_t limit) {
    return text_of(testing::call_entry(actions::entry::mold, {value, integer(limit)}, {-1, -1, -1, 1}));
  };
  EXPECT_EQ(mold_part(text_value("abcdef", TYPE_FILE), 3), "%ab");
  EXPECT_EQ(mold_part(text_value("a b", TYPE_URL), 4), "a%20");
  EXPECT_EQ(mold_part(text_value("abcdef", TYPE_TAG), 3), "<ab");
  cell value = text_value("abcdef", TYPE_TAG);
  cell buffer = unset::value;
  // Each direct call writes into a fresh text buffer of capacity 8.
  text::make_at(buffer, 8);
  cell part = integer(10);
  // The return is the budget left: 10 minus six letters minus the two brackets of "<abcdef>"
  // leaves 2.
  EXPECT_EQ(tag::form(&value, &buffer, &part, 10), 2) << "the brackets take two of the budget";
  value = text_value("abc", TYPE_FILE);
  text::make_at(buffer, 8);
  // "%abc" takes four of the ten, so six are left.
  EXPECT_EQ(file::mold(&value, &buffer, {}, 10), 6);
}

TEST_F(TextTypes, UrlsFromBlocks) {
  cell issue = unset::value;
  // The issue becomes the fragment after "#" when it ends a URL spec.
  issue::make_at(issue, "top");
  struct row {
    cell spec;
    const char* expected;
  };
  for (const row& r : {
           row{block_of_values({testing::global_word("http"), testing::global_word("example"), integer(8080),
                                testing::global_word("a"), testing::global_word("b")}),
               "http://example:8080/a/b"},
           row{block_of_values({testing::global_word("ftp"), text_value("h.org"), text_value("x y"), issue}),
               "ftp://h.org/x%20y#top"},
           row{block_of_values({testing::global_word("http"), text_value("h")}), "http://h"},
           row{block_of_values({testing::global_word("mailto")}), "mailto://"},
       }) {
    cell made = to_or_make(TYPE_URL, r.spec);
    EXPECT_EQ(made.type(), TYPE_URL);
    EXPECT_EQ(molded(made), r.expected);
    // Called again with the flag set, the other way of making must give the same text.
    EXPECT_EQ(molded(to_or_make(TYPE_URL, r.spec, true)), r.expected);
  }
  // An empty spec has no scheme and is refused with script_bad_to_arg.
  EXPECT_EQ(fired_by([] { to_or_make(TYPE_URL, block_of_values({})); }), error_id::script_bad_to_arg);
  cell file = to_or_make(TYPE_FILE, block_of_values({text_value("a"), integer(1)}));
  EXPECT_EQ(file.type(), TYPE_FILE);
  // A file made from a block joins the formed elements with no separator: "a" and 1 give "a1".
  EXPECT_EQ(text_of(file), "a1") << "a file from a block is text";
  EXPECT_EQ(text_of(to_or_make(TYPE_URL, text_value("http://x"))), "http://x");
}

TEST_F(TextTypes, UrlPathsAddOneSlash) {
  // page holds "p.html". Its copy, as a get-word, must be looked up to that value when used as a
  // path element.
  cell page = testing::global_word("page");
  context::set(page, text_value("p.html"));
  cell page_get = page;
  set_type(page_get, TYPE_GET_WORD);
  struct row {
    const char* url;
    cell element;
    const char* expected;
  };
  for (const row& r : {
           // Exactly one slash joins parent and element, whether the parent ends in one, the
           // element starts with one, both do or neither does. Integers join by their formed text.
           row{"http://a/b", testing::global_word("c"), "http://a/b/c"},
           row{"http://a/b/", testing::global_word("c"), "http://a/b/c"},
           row{"http://a/b/", text_value("/c"), "http://a/b/c"},
           row{"http://a/b", text_value("/c"), "http://a/b/c"},
           row{"http://a", integer(2), "http://a/2"},
           row{"http://a", page_get, "http://a/p.html"},
       }) {
    cell parent = text_value(r.url, TYPE_URL);
    cell element = r.element;
    // With no value to set and the get and last options, eval_path reads. It returns a new URL
    // cell holding the joined text.
    cell* got = url::eval_path(&parent, &element, nullptr, nullptr, nullptr, nullptr, 0, {.get = true, .last = true});
    EXPECT_EQ(got->type(), TYPE_URL);
    EXPECT_EQ(text_of(*got), r.expected);
  }
  cell parent = text_value("http://a", TYPE_URL);
  cell element = testing::global_word("c");
  cell value = text_value("x");
  EXPECT_EQ(fired_by([&] {
              // Setting through a URL path fires script_bad_path_set, and the parent's text is
              // left as it was.
              url::eval_path(&parent, &element, &value, nullptr, nullptr, nullptr, 0, {.last = true});
            }),
            error_id::script_bad_path_set);
  EXPECT_EQ(whole_text(parent), "http://a");
}

TEST_F(TextTypes, PercentCodingOfCells) {
  struct row {
    const char* encoded;
    const char* decoded;
  };
  // Valid escapes decode to UTF-8, and lowercase hex digits are accepted. "%C3x" is not a full
  // UTF-8 sequence and stays as written. A trailing "%2" with one digit also stays.
  for (const row& r : {row{"%C3%A9", "\xC3\xA9"}, row{"%C3x", "%C3x"}, row{"a%20b%2", "a b%2"},
                       row{"%e2%82%ac!", "\xE2\x82\xAC!"}}) {
    cell out = unset::value;
    // The output starts with capacity 4, so longer results make it grow.
    text::make_at(out, 4);
    url::decode(text_value(r.encoded), out);
    EXPECT_EQ(text_of(out), r.decoded) << r.encoded;
  }
  cell out = unset::value;
  text::make_at(out, 4);
  // In url_mode the slash is kept and only the space is escaped.
  url::encode(text_value("a b/c"), out, url::url_mode);
  EXPECT_EQ(text_of(out), "a%20b/c");
  text::make_at(out, 4);
  text::append_char(out, 0x20AC);  // a wide output takes the encoded text too
  // strict_mode escapes the slash as %2F as well. The output already holds the wide character
  // U+20AC, and the encoded text is appended after it.
  url::encode(text_value("a/\xC3\xA9"), out, url::strict_mode);
  EXPECT_EQ(text_of(out), "\xE2\x82\xAC" "a%2F%C3%A9");

  text::make_at(out, 4);
  url::decode(text_value("http://h/%41%20b"), out);
  EXPECT_EQ(text_of(out), "http://h/A b");
  // A file loaded from UTF-8 bytes keeps its percent escapes; no decoding happens on load.
  cell* file = file::load(reinterpret_cast<const uint8_t*>("a%20b"), 5, string::encoding::utf8);
  EXPECT_EQ(file->type(), TYPE_FILE);
  EXPECT_EQ(text_of(*file), "a%20b");
}

TEST_F(TextTypes, EmailParts) {
  auto get = [](cell email, cell element) {
    return *email::eval_path(&email, &element, nullptr, nullptr, nullptr, nullptr, 0, {.get = true, .last = true});
  };
  cell e = text_value("a@b.c", TYPE_EMAIL);
  // The "HOST" word in capitals still selects the host part, so part names match without regard to
  // case.
  cell user = testing::global_word("user"), host = testing::global_word("HOST");
  EXPECT_EQ(get(e, user).type(), TYPE_STRING);
  EXPECT_EQ(text_of(get(e, user)), "a");
  EXPECT_EQ(text_of(get(e, host)), "b.c");
  // With the head at 1, the user is the text up to the first "@" and the host is all after it, so
  // "b@c" keeps its second "@".
  EXPECT_EQ(text_of(get(text_value("xa@b@c", TYPE_EMAIL, 1), host)), "b@c");
  EXPECT_EQ(text_of(get(text_value("nobody", TYPE_EMAIL), user)), "nobody");
  // Without "@" the whole text is the user and the host is empty.
  EXPECT_EQ(text_of(get(text_value("nobody", TYPE_EMAIL), host)), "");
  EXPECT_EQ(get(e, integer(2)).payload2, uint32_t{'@'});

  cell value = text_value("jo");
  // eval_path may write to the parent cell, so a copy is passed. e shares the buffer and sees the
  // change in place: "a" becomes "jo".
  cell parent = e;
  email::eval_path(&parent, &user, &value, nullptr, nullptr, nullptr, 0, {.last = true});
  EXPECT_EQ(whole_text(e), "jo@b.c");
  value = testing::global_word("example");
  parent = e;
  // A word set as the host writes its spelling after the "@".
  email::eval_path(&parent, &host, &value, nullptr, nullptr, nullptr, 0, {.last = true});
  EXPECT_EQ(whole_text(e), "jo@example");

  cell other = testing::global_word("domain");
  // Only user and host are parts. Other words, and text naming a part, fire script_invalid_path.
  EXPECT_EQ(fired_by([&] { get(e, other); }), error_id::script_invalid_path);
  EXPECT_EQ(fired_by([&] { get(e, text_value("user")); }), error_id::script_invalid_path);
}

TEST_F(TextTypes, LocalFilesArePosixPaths) {
  cell out = unset::value;
  text::make_at(out, 16);
  file::to_local_path(text_value("/c/dir/x.txt", TYPE_FILE), out, true);
  EXPECT_EQ(text_of(out), "/c/dir/x.txt") << "an absolute path stays as it is";

  char directory[4096];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  std::string cwd = directory;
  // The working directory is compared with a trailing slash, as the local path and get_current_dir
  // give it.
  if (cwd.back() != '/') cwd += '/';
  text::make_at(out, 16);
  // With the flag set, a relative file is made absolute by putting the working directory in front.
  // Without the flag it stays relative.
  file::to_local_path(text_value("dir/x", TYPE_FILE), out, true);
  EXPECT_EQ(text_of(out), cwd + "dir/x");
  text::make_at(out, 16);
  file::to_local_path(text_value("dir/x", TYPE_FILE), out, false);
  EXPECT_EQ(text_of(out), "dir/x");
  EXPECT_EQ(text_of(*file::get_current_dir()), cwd);

  cell name = text_value("x/caf\xC3\xA9", TYPE_FILE, 2);
  // With the head at 2, only "caf\xC3\xA9" after "x/" reaches the OS path.
  EXPECT_STREQ(file::to_os_path(name), "caf\xC3\xA9");
}

TEST_F(TextTypes, ComparedAsText) {
  cell file = text_value("Abc", TYPE_FILE);
  cell string = text_value("abc");
  cell url = text_value("abc", TYPE_URL);
  // equal ignores case across file! and string!, but strict_equal does not hold for the same pair.
  EXPECT_TRUE(actions::compare(&file, &string, actions::op::equal));
  EXPECT_FALSE(actions::compare(&file, &string, actions::op::strict_equal));
  EXPECT_TRUE(actions::compare(&url, &file, actions::op::equal));
  cell other = text_value("abd", TYPE_FILE);
  EXPECT_TRUE(actions::compare(&file, &other, actions::op::lesser));
}

// Files reach the file services (tested with real files elsewhere); URLs of schemes other than
// http wait for the URL parser that leads to their ports (tested with real schemes in the script
// tests), and what no service does is refused.
TEST_F(TextTypes, InputAndOutputWaitForTheirServices) {
  // The current URL parser is saved and cleared, so schemes other than http have no parser until
  // it is restored at the end.
  const url::url_parser connected = url::connect_url_parser(nullptr);
  cell file = text_value("x", TYPE_FILE);
  cell url = text_value("ftp://x", TYPE_URL);
  cell data = text_value("d");
  cell encoding = text_value("utf8");
  for (auto body : std::initializer_list<std::function<void()>>{
           [&] { actions::read(&file, {.as = &encoding}); },
           [&] { actions::write(&file, &data, {.allow = &data}); },
           [&] { actions::write(&file, &data, {.as = &encoding}); },
           [&] { actions::read(&url, {}); },
           [&] { actions::write(&url, &data, {}); },
           [&] { actions::open(&url, {}); },
       }) {
    EXPECT_EQ(fired_by(body), error_id::internal_not_done);
  }
  // Opening a file fires script_expect_arg. Renaming to a text value fires script_invalid_arg
  // rather than internal_not_done.
  EXPECT_EQ(fired_by([&] { actions::open(&file, {}); }), error_id::script_expect_arg);
  EXPECT_EQ(fired_by([&] { actions::rename(&file, &data); }), error_id::script_invalid_arg);
  url::connect_url_parser(connected);
}

// What reaches the HTTP client: the method, the headers and the data a write names.
struct recorded_request {
  // Molded text of each part, or "-" when the part is absent.
  std::string method, headers, data;
  // The answer record_request returns; false makes a read fire access_no_connect.
  bool answer = true;
};
// Shared by record_request and the test, and overwritten by each request.
recorded_request last_request;

// The handler installed by connect_http. It records the molded method, headers and data, sets the
// result to none and returns the current answer.
bool record_request(cell&, const cell& method, const cell* headers, const cell* data, bool, bool, bool,
                    cell& result) {
  last_request.method = molded(method);
  last_request.headers = headers ? molded(*headers) : "-";
  last_request.data = data ? molded(*data) : "-";
  result = none::value;
  return last_request.answer;
}

TEST_F(TextTypes, UrlReadsAndWritesChooseTheirRequest) {
  // An upper-case HTTPS scheme is still served by the HTTP handler.
  cell http = text_value("HTTPS://x", TYPE_URL);
  cell ftp = text_value("ftp://x", TYPE_URL);
  cell one = scalar::integer(1);
  auto write = [&](cell& url, cell data, cell* seek = nullptr) {
    actions::write(&url, &data, {.seek = seek});
  };
  const cell post = scalar_support::word_named("post");
  const cell put = scalar_support::word_named("put");
  // Refused refinements, other schemes and bad data come before any request.
  const url::url_parser connected = url::connect_url_parser(nullptr);
  EXPECT_EQ(fired_by([&] { actions::read(&ftp, {}); }),
            error_id::internal_not_done);
  EXPECT_EQ(fired_by([&] { actions::read(&http, {.part = &one}); }),
            error_id::internal_not_done);
  EXPECT_EQ(fired_by([&] { write(http, text_value("d"), &one); }), error_id::internal_not_done);
  EXPECT_EQ(fired_by([&] { write(ftp, text_value("d")); }), error_id::internal_not_done);
  url::connect_url_parser(connected);
  // Bad data is refused before any request: a bare integer, an empty block, a block not starting
  // with a method word, and method blocks with wrong trailing elements.
  for (const cell& bad : {one, block_of_values({}), block_of_values({one}), block_of_values({put, one}),
                          block_of_values({put, block_of_values({}), one})})
    EXPECT_EQ(fired_by([&] { write(http, bad); }), error_id::script_invalid_arg) << molded(bad);

  // From here the HTTP handler records each request instead of connecting.
  url::connect_http(record_request);
  const struct {
    cell data;
    const char* method;
    const char* headers;
    const char* body;
  } cases[] = {
      {text_value("d"), "post", "-", "\"d\""},
      {none::value, "post", "-", "-"},
      {block_of_values({put}), "put", "-", "-"},
      {block_of_values({put, block_of_values({post}), text_value("d")}), "put", "[post]", "\"d\""},
  };
  for (const auto& c : cases) {
    write(http, c.data);
    EXPECT_EQ(last_request.method, c.method);
    EXPECT_EQ(last_request.headers, c.headers);
    EXPECT_EQ(last_request.data, c.body);
  }
  // A read with no refinements sends "get".
  actions::read(&http, {});
  EXPECT_EQ(last_request.method, "get");
  last_request.answer = false;
  EXPECT_EQ(fired_by([&] { actions::read(&http, {}); }),
            error_id::access_no_connect);
  // Clears the HTTP handler so later tests see none.
  url::connect_http(nullptr);
}

}  // namespace
}  // namespace tav
