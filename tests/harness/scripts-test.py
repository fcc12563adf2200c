#!/usr/bin/env python3
"""Scripts run by `do` from files and URLs, and the download cache, as users meet them: each case
writes its files into a new temporary folder, runs a Tav script there with HOME set to a fresh
temporary folder, and compares what it prints; the HTTP cases run against a server on 127.0.0.1
that this test starts and that counts the requests of each path."""
import hashlib
import os
import socketserver
import subprocess
import sys
import tempfile

import loopback

SERVED = {
    "/s.tav": b"Tav [Title: \"R\"]\nprint what-dir print system/script/header/title print system/script/path 5",
    "/text": b"hello",
    "/values": b"1 [2]",
    "/code": b"6 * 7",
    "/hdr.tav": b"junk\nTav [Title: \"H\"]\n#if true [print \"pp\"]\nprint system/script/header/title\n"
                b"print system/script/path\nprint what-dir\n6 * 7",
    "/bytes": bytes([0, 1, 254, 255]),
}
# Answers other than 200, with a body of their own.
FAILING = {
    "/gone": (404, b"not\r\nhere"),
    "/broken": (500, b"oops"),
    "/moved": (304, b""),
}
counts = {}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        raw = loopback.read_head(self.request)
        if raw is None:
            return
        path = raw.split(b" ", 2)[1].decode("latin-1")
        counts[path] = counts.get(path, 0) + 1
        code, body = (200, SERVED[path]) if path in SERVED else FAILING.get(path, (404, b""))
        loopback.respond(self.wfile, code, body)


PRELUDE = """Tav []
show: func [code /local r] [
    set/any 'r try code
    print either error? :r [form reduce ["error" r/type r/id]] [mold :r]
]
"""

# (name, {file: text}, script after the prelude, expected output with {T} the folder, {H} home)
RUNNER = [
    ("a script runs from its header, in its own folder, with its header and arguments",
     {"sub/s.tav": 'junk\nTav [Title: "S"]\n#if true [print "pp"] print what-dir '
                   "print system/script/header/title print system/script/args 1 + 2\n"},
     'h: system/script/header\nr: do/args %sub/s.tav "a1"\nshow [r]\nshow [what-dir]\n'
     "show [system/state/source-files]\nshow [same? h system/script/header]",
     "pp\n{T}sub/\nS\na1\n3\n%{T}\n[]\ntrue"),
    ("the script sees itself in source-files and its object's parent is the caller's",
     {"s.tav": "Tav [] reduce [copy system/state/source-files same? system/script/parent probe-parent]\n"},
     "probe-parent: system/script\nshow [do %s.tav]",
     "[[%s.tav] true]"),
    ("a file without a header is refused before anything runs",
     {"nohdr.tav": "print 1\n"},
     "e: try [do %nohdr.tav]\nshow [reduce [e/type e/id e/arg1]]",
     "[syntax no-header %nohdr.tav]"),
    ("a header must be the word Tav, case-sensitive, then a block",
     {"low.tav": "tav [] print 1\n", "text.tav": 'print "Tav" Tav [] print 2\n'},
     "show [do %low.tav]\nshow [do %text.tav]",
     "error syntax no-header\n2\nunset"),
    ("system-dialect code is refused",
     {"sys.tav": "Tav/System [] print 1\n"},
     "show [do %sys.tav]",
     "error internal tav-system"),
    ("an error of the script is raised once the caller's state is back",
     {"sub/err.tav": "Tav [] 1 / 0\n"},
     "s: system/script\nshow [do %sub/err.tav]\nshow [what-dir]\nshow [same? s system/script]\n"
     "show [system/state/source-files]",
     "error math zero-divide\n%{T}\ntrue\n[]"),
    ("a halt ends the script only",
     {"sub/h.tav": "Tav [] throw/name 'halt-request 'console print \"no\"\n"},
     'do %sub/h.tav\nprint "goes on"\nshow [what-dir]',
     "(halted)\ngoes on\n%{T}"),
    ("a stop of the preprocessor is an error of the do, raised before anything has changed",
     {"sub/stop.tav": "Tav []\n#if\n"},
     "s: system/script\nshow [do %sub/stop.tav]\nshow [what-dir]\nshow [system/state/source-files]\n"
     "show [same? s system/script]",
     "*** Preprocessor Error: Syntax error\n*** Where: #if\nerror throw throw\n%{T}\n[]\ntrue"),
    ("each failing directive of a script is caught by the try around its do, and the caller goes on",
     {"syntax.tav": "Tav []\nprint 1\n#if true print 2\n",
      "code.tav": "Tav []\nprint 1\n#do [1 / 0]\n",
      "macro.tav": "Tav []\n#macro m: func [] [1 / 0]\nprint m\n",
      "outer.tav": "Tav []\nprint 1\ndo %syntax.tav\nprint 3\n"},
     "foreach f [%syntax.tav %code.tav %macro.tav %outer.tav] [\n"
     "    e: try [do f]\n    print [f e/type e/id e/arg1]\n]\nprint \"goes on\"",
     "*** Preprocessor Error: Syntax error\n*** Where: #if true print\nsyntax.tav throw throw halt-request\n"
     "*** Preprocessor Error in #do\n*** Math Error: attempt to divide by zero\n*** Where: #do\n*** Near : 1 / 0\n"
     "*** Stack: launch try-do do-file run-script expand-directives expand do-code do-safe\n"
     "code.tav throw throw halt-request\n"
     "macro.tav math zero-divide none\n"
     "1\n*** Preprocessor Error: Syntax error\n*** Where: #if true print\nouter.tav throw throw halt-request\n"
     "goes on"),
    ("another throw to the console is the script's value",
     {"t.tav": "Tav [] throw/name 7 'console 8\n"},
     "show [do %t.tav]",
     "7"),
    ("a script that ends in an error! value answers it",
     {"v.tav": "Tav [] make error! \"kept\"\n"},
     "show [error? do %v.tav]",
     "true"),
    ("nested scripts each run in their own folder",
     {"a/outer.tav": "Tav [] print what-dir do %b/inner.tav print what-dir\n",
      "a/b/inner.tav": "Tav [] print what-dir\n"},
     "do %a/outer.tav\nshow [what-dir]",
     "{T}a/\n{T}a/b/\n{T}a/\n%{T}"),
    ("header currencies are added to the currency list",
     {"c.tav": "Tav [currencies: [xqz]] 5\n"},
     "show [do %c.tav]\nshow [find system/locale/currencies/list 'XQZ]",
     "5\n[XQZ]"),
    ("a script's own do-file does not change what do runs",
     {"t.tav": "Tav [] print 1\n"},
     'do-file: func [f] [print "mine"]\ndo %t.tav',
     "1"),
    ("a missing file raises the read's error",
     {},
     "show [do %none.tav]",
     "error access cannot-open"),
]

# (name, {file: text}, main script, first lines of the output, exit status): how a script run by
# the command line ends.
ENDINGS = [
    ("a failing directive in a script that do runs ends the caller with status 254",
     {"child.tav": "Tav []\n#if true print 2\n"},
     'Tav []\nprint 1\ndo %child.tav\nprint "never"',
     "1\n*** Preprocessor Error: Syntax error\n*** Where: #if true print\n*** Throw Error: no catch for throw: halt-request",
     254),
    ("the same directive in the script itself",
     {},
     'Tav []\nprint 1\n#if true print 2\nprint "never"',
     "*** Preprocessor Error: Syntax error\n*** Where: #if true print",
     254),
    ("a script whose do caught the failure ends with status 0",
     {"child.tav": "Tav []\n#do [1 / 0]\n"},
     'Tav []\nprint error? try [do %child.tav]',
     "*** Preprocessor Error in #do\n*** Math Error: attempt to divide by zero\n*** Where: #do\n*** Near : 1 / 0\n"
     "*** Stack: launch try-do do-file run-script expand-directives expand do-code do-safe\ntrue",
     0),
]

CACHE = [
    ("a URL script runs without changing folder",
     "show [do URL/s.tav]\nshow [what-dir]",
     "{T}\nR\nnone\n5\n%{T}", {"/s.tav": 1}),
    ("path-thru names the entry by the MD5 of the URL's text",
     "show [path-thru URL/text]\nshow [exists? first split-path path-thru URL/text]",
     "%{H}/.tav/cache/{D2}/{D}\ntrue", {}),
    ("read-thru reads the network once, /update again",
     "show [exists-thru? URL/text]\nshow [read-thru URL/text]\nshow [read-thru URL/text]\n"
     "show [exists-thru? URL/text]\nshow [read path-thru URL/text]\nshow [read-thru/update URL/text]\n"
     "show [exists-thru? path-thru URL/text]",
     "false\n\"hello\"\n\"hello\"\ntrue\n\"hello\"\n\"hello\"\ntrue", {"/text": 2}),
    ("read-thru/binary keeps the bytes",
     "show [read-thru/binary URL/bytes]\nshow [read-thru/binary URL/bytes]\nshow [read/binary path-thru URL/bytes]",
     "#{0001FEFF}\n#{0001FEFF}\n#{0001FEFF}", {"/bytes": 1}),
    ("load-thru loads once and then from the entry",
     "show [load-thru URL/values]\nshow [load-thru URL/values]\nshow [load-thru/update URL/values]",
     "[1 [2]]\n[1 [2]]\n[1 [2]]", {"/values": 2}),
    ("do-thru runs a script as do runs it, from the cache from the second time on",
     "h: system/script/header\nshow [do URL/hdr.tav]\nshow [do-thru URL/hdr.tav]\nshow [do-thru URL/hdr.tav]\n"
     "show [do-thru/update URL/hdr.tav]\nshow [what-dir]\nshow [same? h system/script/header]",
     "pp\nH\nnone\n{T}\n42\n" * 4 + "%{T}\ntrue", {"/hdr.tav": 3}),
    ("do-thru of a text without a header raises what do raises, the second time from the cache",
     "show [do URL/code]\nshow [do-thru URL/code]\nshow [do-thru URL/code]\nshow [exists-thru? URL/code]",
     "error syntax no-header\n" * 3 + "true", {"/code": 2}),
    ("load-thru and do-thru keep no failing answer: each call asks the server again",
     "foreach u [URL/gone URL/broken URL/moved] [\n"
     "    print mold reduce [load-thru u exists-thru? u load-thru/as u none exists-thru? u]\n"
     "    e: try [do-thru u]\n    print [e/id exists-thru? u]\n"
     "]\nshow [load-thru URL/values]\nshow [exists-thru? URL/values]",
     "[none false none false]\nno-header false\n" * 3 + "[1 [2]]\ntrue",
     {"/gone": 3, "/broken": 3, "/moved": 3, "/values": 1}),
    ("an answer other than 2xx is not cached and reads as read gives it; no server raises",
     "show [read-thru URL/missing]\nshow [exists-thru? URL/missing]\nshow [read-thru http://127.0.0.1:1/x]\n"
     "show [exists-thru? http://127.0.0.1:1/x]",
     "\"\"\nfalse\nerror access no-connect\nfalse", {"/missing": 1}),
    ("each failing answer is read again, as read and read/binary give it, and never kept",
     "foreach u [URL/gone URL/broken URL/moved] [\n"
     "    print mold reduce [read-thru u (read u) = read-thru u read-thru/binary u exists-thru? u]\n"
     "]\nshow [read-thru URL/text]\nshow [exists-thru? URL/text]",
     "[\"not^/here\" true #{6E6F740D0A68657265} false]\n[\"oops\" true #{6F6F7073} false]\n"
     "[\"\" true #{} false]\n\"hello\"\ntrue",
     {"/gone": 4, "/broken": 4, "/moved": 4, "/text": 1}),
    ("a cache root that cannot be made raises the error of making it",
     "system/options/thru-cache: %/proc/nothing/\nshow [read-thru URL/text]",
     "error access cannot-open", {}),
]


def run(tav, folder, home, script):
    return loopback.run_script(tav, folder, home, PRELUDE + script)


def write_files(folder, files):
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path), "w") as f:
            f.write(text)


def ending(tav, files, script):
    """The output and exit status of the script run as main.tav in a new folder."""
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as home:
        write_files(folder, files)
        with open(os.path.join(folder, "main.tav"), "w") as f:
            f.write(script + "\n")
        done = subprocess.run([tav, "main.tav"], cwd=folder, env=dict(os.environ, HOME=home),
                              capture_output=True, text=True, timeout=600)
        return (done.stdout + done.stderr).rstrip("\n"), done.returncode


def main():
    tav = os.path.realpath(sys.argv[1])
    server = loopback.serve(Handler)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    failed = 0
    total = 0
    for name, files, script, expected in RUNNER:
        total += 1
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as home:
            write_files(folder, files)
            want = expected.replace("{T}", folder + "/")
            got = run(tav, folder, home, script)
            if got != want:
                failed += 1
                print(f"{name}\n--- expected\n{want}\n--- got\n{got}")
    for name, files, script, expected, status in ENDINGS:
        total += 1
        got, code = ending(tav, files, script)
        if not got.startswith(expected) or "never" in got.split("\n") or code != status:
            failed += 1
            print(f"{name}\n--- expected, then status {status}\n{expected}\n--- got, then status {code}\n{got}")
    for name, script, expected, requests in CACHE:
        total += 1
        counts.clear()
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as home:
            digest = hashlib.md5(f"{base}/text".encode()).hexdigest().upper()
            want = expected.replace("{T}", folder + "/").replace("{H}", home)
            want = want.replace("{D2}", digest[:2]).replace("{D}", digest)
            got = run(tav, folder, home, script.replace("URL", base))
            if got != want:
                failed += 1
                print(f"{name}\n--- expected\n{want}\n--- got\n{got}")
            elif counts != requests:
                failed += 1
                print(f"{name}: requests {counts}, expected {requests}")
            elif name.startswith("read-thru reads"):
                with open(os.path.join(home, ".tav/cache", digest[:2], digest), "rb") as f:
                    if f.read() != SERVED["/text"]:
                        failed += 1
                        print(f"{name}: the entry does not hold the served bytes")
    server.shutdown()
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
