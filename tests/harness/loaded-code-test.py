#!/usr/bin/env python3
"""Loaded code runs wherever it is evaluated: the same texts reach the evaluator through every way
code is loaded (`do load`, `do transcode`, `do` of a file, `do-thru` from a server on 127.0.0.1
that this test starts, `#include`, the console reading a pipe, `expand-directives` on loaded
blocks), and the values they give are compared. Also the arguments a script is handed by
`do/args`, taken as they were given. Each case runs in a new temporary folder with HOME set to a
fresh one."""
import os
import socketserver
import subprocess
import sys
import tempfile

import loopback

# An operator, a function defined by the loaded code itself and a word it never sets: 42.
CODE = "double: func [x] [x * 2] double 20 + 1"
# A macro and a directive, for the ways that apply the preprocessor: 42.
MACRO = "#macro inc: func [n] [n + 1] #if 1 < 2 [inc 41]"

SERVED = {
    "/code.tav": CODE.encode(),
    "/script.tav": ("Tav []\n" + CODE).encode(),
}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        raw = loopback.read_head(self.request)
        if raw is None:
            return
        path = raw.split(b" ", 2)[1].decode("latin-1")
        code, body = (200, SERVED[path]) if path in SERVED else (404, b"")
        loopback.respond(self.wfile, code, body)


PRELUDE = """Tav []
show: func [code /local r] [
    set/any 'r try code
    print either error? :r [form reduce ["error" r/type r/id mold r/arg1]] [mold :r]
]
"""

# (name, {file: text}, script after the prelude, expected output)
SCRIPTS = [
    ("do of loaded and transcoded text runs in the global context",
     {},
     f"show [do load {{{CODE}}}]\nshow [do transcode {{{CODE}}}]\nshow [do load \"1 + 2\"]\n"
     "show [do transcode \"print 1\"]\nshow [do load/all \"1 + 2\"]\nshow [do \"1 + 2\"]",
     "42\n42\n3\n1\nunset\n3\n3"),
    ("loaded words are the global ones, new ones holding unset until set",
     {},
     "show [same? system/words context? load \"foo\"]\n"
     "show [same? system/words context? first load \"fresh-word other\"]\n"
     "show [value? load \"never-set-word\"]\n"
     "b: load \"x\" x: 5 show [do b]\n"
     "b: load \"[y + 1]\" y: 1 show [do b]\n"
     "show [do load \"z: 7\"] show [z]\n"
     "show [do load \"unknown-word\"]",
     "true\ntrue\nfalse\n5\n2\n7\n7\nerror script no-value unknown-word"),
    ("the preprocessor expands loaded blocks",
     {},
     "show [expand-directives/clean load {#if true [a b] c}]\n"
     "show [expand-directives/clean load {#macro inc: func [n] [n + 1] inc 5}]\n"
     f"show [do expand-directives/clean load {{{MACRO}}}]\n"
     "show [do/expand load {#either 1 > 2 [1] [2 + 3]}]",
     "[a b c]\n[6]\n42\n5"),
    ("a script file and an included file run their loaded code",
     {"code.tav": f"Tav []\n{CODE}\n", "macro.tav": f"Tav []\n{MACRO}\n",
      "inc.tav": f"Tav []\n#include %macro.tav\n", "plain.txt": CODE},
     "show [do %code.tav]\nshow [do %macro.tav]\nshow [do %inc.tav]\nshow [do load %plain.txt]",
     "42\n42\n42\n42"),
    ("do-thru and do of a URL run what the server gives",
     {},
     "show [do-thru URL/script.tav]\nshow [do-thru URL/script.tav]\nshow [do URL/script.tav]\n"
     "show [do load URL/code.tav]",
     "42\n42\n42\n42"),
    ("a script finds its arguments as they were handed in",
     {"child.tav": "Tav []\n:system/script/args\n"},
     "show [do/args %child.tav 'hello]\nshow [do/args %child.tav quote :get-me]\n"
     "show [do/args %child.tav 'a/b]\nshow [do/args %child.tav quote (1 + 2)]\n"
     "show [do/args %child.tav :print]\n"
     "show [do/args %child.tav \"str\"]\nshow [do/args %child.tav [a b]]\n"
     "show [do/args %child.tav 7]\nshow [do %child.tav]",
     "hello\n:get-me\na/b\n(1 + 2)\nmake native! [[value [any-type!]]]\n\"str\"\n[a b]\n7\nnone"),
]

# Lines fed to the console through a pipe, and what it prints after its banner.
CONSOLE = (
    f"{CODE}\ndo load \"1 + 2\"\ndo transcode \"3 * 4\"\nb: load \"w\"\nw: 5\ndo b\n"
    f"do expand-directives/clean load {{{MACRO}}}\n",
    "== 42\n== 3\n== 12\n== w\n== 5\n== 5\n== 42",
)


def run(tav, folder, home, script):
    return loopback.run_script(tav, folder, home, PRELUDE + script)


def run_console(tav, folder, home, lines):
    env = dict(os.environ, HOME=home)
    done = subprocess.run([tav], cwd=folder, env=env, input=lines, capture_output=True, text=True, timeout=600)
    output = (done.stdout + done.stderr).rstrip("\n")
    # The banner's lines and the blank line after it come first.
    return "\n".join(output.split("\n")[3:])


def main():
    tav = os.path.realpath(sys.argv[1])
    server = loopback.serve(Handler)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    failed = 0
    cases = [(name, files, script.replace("URL", base), expected) for name, files, script, expected in SCRIPTS]
    for name, files, script, expected in cases + [("the console runs the loaded commands", {}, None, CONSOLE[1])]:
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as home:
            for path, text in files.items():
                with open(os.path.join(folder, path), "w") as f:
                    f.write(text)
            got = run(tav, folder, home, script) if script is not None else run_console(tav, folder, home, CONSOLE[0])
            if got != expected:
                failed += 1
                print(f"{name}\n--- expected\n{expected}\n--- got\n{got}")
    server.shutdown()
    total = len(cases) + 1
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
