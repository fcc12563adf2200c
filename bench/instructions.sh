#!/usr/bin/env bash
# Counts the machine instructions each program of bench/programs takes per operation, in the
# Release tav, python3 and lua5.4, with valgrind's callgrind (start-up taken off by running an
# empty program first). Instruction counts do not move with the load of the machine, so they
# compare interpreters where wall times on a shared machine do not. The programs are those of
# bench/programs at smaller sizes (callgrind runs code about fifty times slower), a generated
# source of 1 MB loaded and evaluated, and the steps of fib (step-...) each counted alone. A
# second table counts single operations of the programs people write (calls, natives, library
# functions, paths, loop passes) at top level and in a function with /local, beside the goal of
# each and Python's figure. Builds the Release tav when it is missing and installs valgrind and
# lua5.4 when they are missing. An argument runs only the programs and operations whose name
# holds it.
set -euo pipefail

source "$(dirname "$0")/release_env.sh"
work=$dir
only=${1:-}
need_tools valgrind lua5.4

# name, operations, then the program in Tav, Python and Lua.
programs=(
  "fib" 21891
  'fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]] fib 20'
  $'def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nfib(20)'
  $'local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\nfib(20)'

  "count" 100000
  'n: 0 loop 100000 [n: n + 1]'
  $'n = 0\nfor _ in range(100000): n = n + 1'
  $'local n = 0\nfor _ = 1, 100000 do n = n + 1 end'

  "nested" 100000
  'c: 0 repeat i 100 [repeat j 1000 [if i < j [c: c + 1]]]'
  $'c = 0\nfor i in range(1, 101):\n    for j in range(1, 1001):\n        if i < j: c = c + 1'
  $'local c = 0\nfor i = 1, 100 do for j = 1, 1000 do if i < j then c = c + 1 end end end'

  "refinement-off" 100000
  'f: func [a /plus b] [either plus [a + b] [a]] loop 100000 [f 1]'
  $'def f(a, plus=False, b=None):\n    return a + b if plus else a\nfor _ in range(100000): f(1)'
  $'local function f(a, plus, b)\n  if plus then return a + b end\n  return a\nend\nfor _ = 1, 100000 do f(1) end'

  "refinement-on" 100000
  'f: func [a /plus b] [either plus [a + b] [a]] loop 100000 [f/plus 1 2]'
  $'def f(a, plus=False, b=None):\n    return a + b if plus else a\nfor _ in range(100000): f(1, True, 2)'
  $'local function f(a, plus, b)\n  if plus then return a + b end\n  return a\nend\nfor _ = 1, 100000 do f(1, true, 2) end'

  "return" 100000
  'g: func [n] [loop 100 [if n > 0 [return n]] 0] loop 100000 [g 1]'
  $'def g(n):\n    for _ in range(100):\n        if n > 0:\n            return n\n    return 0\nfor _ in range(100000):\n    g(1)'
  $'local function g(n)\n  for _ = 1, 100 do if n > 0 then return n end end\n  return 0\nend\nfor _ = 1, 100000 do g(1) end'

  "break" 100000
  'loop 100000 [loop 10 [break]]'
  $'for _ in range(100000):\n    for _ in range(10):\n        break'
  $'for _ = 1, 100000 do for _ = 1, 10 do break end end'

  "math" 100000
  's: 0.0 m: 0 repeat i 100000 [s: s + sine i s: s + square-root i m: max m shift i 3]'
  $'import math\ns = 0.0\nm = 0\nfor i in range(1, 100001):\n    s = s + math.sin(math.radians(i % 360))\n    s = s + math.sqrt(i)\n    m = max(m, i >> 3)'
  $'local s, m = 0.0, 0\nfor i = 1, 100000 do\n  s = s + math.sin(math.rad(i % 360))\n  s = s + math.sqrt(i)\n  m = math.max(m, i >> 3)\nend'

  "while-mod" 100000
  'i: 0 s: 0 while [i < 100000] [if (i % 3) = 0 [s: s + i] i: i + 1]'
  $'i = 0\ns = 0\nwhile i < 100000:\n    if i % 3 == 0:\n        s = s + i\n    i = i + 1'
  $'local i, s = 0, 0\nwhile i < 100000 do\n  if i % 3 == 0 then s = s + i end\n  i = i + 1\nend'

  "foreach" 1000000
  'b: copy [] repeat i 1000000 [append b i] s: 0 foreach x b [s: s + x]'
  $'b = []\nfor i in range(1, 1000001):\n    b.append(i)\ns = 0\nfor x in b:\n    s = s + x'
  $'local b = {}\nfor i = 1, 1000000 do b[#b + 1] = i end\nlocal s = 0\nfor _, x in ipairs(b) do s = s + x end'

  "append-block" 100000
  'b: copy [] repeat i 100000 [append b i]'
  $'b = []\nfor i in range(1, 100001):\n    b.append(i)'
  $'local b = {}\nfor i = 1, 100000 do b[#b + 1] = i end'

  # Python joins its parts: under valgrind a growing `s +=` is copied at every step.
  "append-string" 100000
  's: copy "" loop 100000 [append s "text "]'
  $'parts = []\nfor _ in range(100000):\n    parts.append("text ")\ns = "".join(parts)'
  $'local parts = {}\nfor _ = 1, 100000 do parts[#parts + 1] = "text " end\nlocal s = table.concat(parts)'

  # A block of 1,000 integers sorted, per element; then sorted by a function, per call of it (as
  # many calls as Tav's sort makes, counted first).
  "sort" 1000
  'b: make block! 1000 seed: 7 repeat n 1000 [seed: seed * 75 + 74 // 65537 append b seed] sort b'
  $'b = []\nseed = 7\nfor n in range(1000):\n    seed = (seed * 75 + 74) % 65537\n    b.append(seed)\nb.sort()'
  $'local b = {}\nlocal seed = 7\nfor n = 1, 1000 do\n  seed = (seed * 75 + 74) % 65537\n  b[#b + 1] = seed\nend\ntable.sort(b)'

  "sort-compare" comparator-calls
  'b: make block! 1000 seed: 7 repeat n 1000 [seed: seed * 75 + 74 // 65537 append b seed] sort/compare b func [x y] [x < y]'
  $'b = []\nseed = 7\nfor n in range(1000):\n    seed = (seed * 75 + 74) % 65537\n    b.append(seed)\nimport functools\nb.sort(key=functools.cmp_to_key(lambda x, y: -1 if x < y else 1))'
  $'local b = {}\nlocal seed = 7\nfor n = 1, 1000 do\n  seed = (seed * 75 + 74) % 65537\n  b[#b + 1] = seed\nend\ntable.sort(b, function(x, y) return x < y end)'

  # A generated source of 1 MB (bench/generate_source.sh), loaded and evaluated; one operation
  # is one statement.
  "load-1mb" generated
  '' '' ''

  # The steps of fib, each counted alone: the program less its setup below, which is the same
  # program without the step.
  "step-call" 100000
  'f: func [n] [n] loop 100000 [f 1]'
  $'def f(n):\n    return n\nfor _ in range(100000): f(1)'
  $'local function f(n) return n end\nfor _ = 1, 100000 do f(1) end'

  "step-choice" 100000
  'f: func [n] [either n < 2 [n] [0]] loop 100000 [f 1]'
  $'def f(n):\n    return n if n < 2 else 0\nfor _ in range(100000): f(1)'
  $'local function f(n) if n < 2 then return n end return 0 end\nfor _ = 1, 100000 do f(1) end'

  "step-branch" 100000
  'g: func [n] [n] f: func [n] [either n < 2 [0] [g n]] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return 0 if n < 2 else g(n)\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) if n < 2 then return 0 end return g(n) end\nfor _ = 1, 100000 do f(5) end'

  "step-paren" 100000
  'g: func [n] [n] f: func [n] [(g n)] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return (g(n))\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) return (g(n)) end\nfor _ = 1, 100000 do f(5) end'

  "step-add-call" 100000
  'g: func [n] [n] f: func [n] [(g n) + g n] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return (g(n)) + g(n)\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) return (g(n)) + g(n) end\nfor _ = 1, 100000 do f(5) end'

  # Single operations, each beside a loop body that evaluates the same values without it (a body
  # of two expressions, so that neither runs as a block of one quick value). Where Python and Lua
  # have nothing alike, they run their setup again and show "-".
  "op-call" 100000
  'f: func [n] [n] loop 100000 [f 1]'
  $'def f(n):\n    return n\nfor _ in range(100000): f(1)'
  $'local function f(n) return n end\nfor _ = 1, 100000 do f(1) end'

  "op-choice" 100000
  'n: 1 loop 100000 [either n < 2 [n] [0] 0]'
  $'n = 1\nfor _ in range(100000):\n    n if n < 2 else 0\n    0'
  $'local n, x = 1, 0\nfor _ = 1, 100000 do if n < 2 then x = n else x = 0 end end'

  "op-block" 100000
  'n: 1 loop 100000 [(n 0)]'
  $'n = 1\nfor _ in range(100000):\n    n\n    0'
  $'local n = 1\nfor _ = 1, 100000 do end'

  "op-integer" 100000
  'n: 1 loop 100000 [n + 1 0]'
  $'n = 1\nfor _ in range(100000):\n    n + 1\n    0'
  $'local n, x = 1, 0\nfor _ = 1, 100000 do x = n + 1 end'

  "op-do" 100000
  'loop 100000 [do [1] 0]'
  $'for _ in range(100000):\n    1\n    0'
  $'for _ = 1, 100000 do end'
)

# Programs whose figure leaves out a setup: the setup alone is counted and taken off. Name, then
# the setup in Tav, Python and Lua.
setups=(
  "sort"
  'b: make block! 1000 seed: 7 repeat n 1000 [seed: seed * 75 + 74 // 65537 append b seed]'
  $'b = []\nseed = 7\nfor n in range(1000):\n    seed = (seed * 75 + 74) % 65537\n    b.append(seed)'
  $'local b = {}\nlocal seed = 7\nfor n = 1, 1000 do\n  seed = (seed * 75 + 74) % 65537\n  b[#b + 1] = seed\nend'

  "sort-compare"
  'b: make block! 1000 seed: 7 repeat n 1000 [seed: seed * 75 + 74 // 65537 append b seed]'
  $'b = []\nseed = 7\nfor n in range(1000):\n    seed = (seed * 75 + 74) % 65537\n    b.append(seed)'
  $'local b = {}\nlocal seed = 7\nfor n = 1, 1000 do\n  seed = (seed * 75 + 74) % 65537\n  b[#b + 1] = seed\nend'

  "foreach"
  'b: copy [] repeat i 1000000 [append b i]'
  $'b = []\nfor i in range(1, 1000001):\n    b.append(i)'
  $'local b = {}\nfor i = 1, 1000000 do b[#b + 1] = i end'

  "step-call"
  'loop 100000 []'
  $'for _ in range(100000): pass'
  $'for _ = 1, 100000 do end'

  "step-choice"
  'f: func [n] [n] loop 100000 [f 1]'
  $'def f(n):\n    return n\nfor _ in range(100000): f(1)'
  $'local function f(n) return n end\nfor _ = 1, 100000 do f(1) end'

  "step-branch"
  'g: func [n] [n] f: func [n] [g n] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return g(n)\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) return g(n) end\nfor _ = 1, 100000 do f(5) end'

  "step-paren"
  'g: func [n] [n] f: func [n] [g n] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return g(n)\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) return g(n) end\nfor _ = 1, 100000 do f(5) end'

  "step-add-call"
  'g: func [n] [n] f: func [n] [(g n)] loop 100000 [f 5]'
  $'def g(n):\n    return n\ndef f(n):\n    return (g(n))\nfor _ in range(100000): f(5)'
  $'local function g(n) return n end\nlocal function f(n) return (g(n)) end\nfor _ = 1, 100000 do f(5) end'

  "op-call"
  'f: func [n] [n] loop 100000 [1 1]'
  $'def f(n):\n    return n\nfor _ in range(100000): 1'
  $'local function f(n) return n end\nlocal x = 0\nfor _ = 1, 100000 do x = 1 end'

  "op-choice"
  'n: 1 loop 100000 [n 0]'
  $'n = 1\nfor _ in range(100000):\n    n\n    0'
  $'local n, x = 1, 0\nfor _ = 1, 100000 do x = n end'

  "op-block"
  'n: 1 loop 100000 [n 0]'
  $'n = 1\nfor _ in range(100000):\n    n\n    0'
  $'local n = 1\nfor _ = 1, 100000 do end'

  "op-integer"
  'n: 1 loop 100000 [n 0]'
  $'n = 1\nfor _ in range(100000):\n    n\n    0'
  $'local n, x = 1, 0\nfor _ = 1, 100000 do x = n end'

  "op-do"
  'loop 100000 [1 0]'
  $'for _ in range(100000):\n    1\n    0'
  $'for _ = 1, 100000 do end'
)
generated_bytes=1048576

# The most each operation should take in Tav, printed beside its figure.
declare -A goals=([fib]=350 [op-call]=150 [op-choice]=45 [op-block]=30 [op-integer]=15 [op-do]=100)

# The interpreter itself rather than a launcher script in front of it (callgrind counts only the
# process it starts). A fixed hash seed gives Python the same count at every run, which the
# steps, small differences of two counts, need.
python=$(python3 -c 'import sys; print(sys.executable)')
export PYTHONHASHSEED=0

# Writes p.tav, p.py and p.lua in the work folder from the three texts.
write_programs() {
  printf 'Tav []\n%s\n' "$1" >"$work/p.tav"
  printf '%s\n' "$2" >"$work/p.py"
  printf '%s\n' "$3" >"$work/p.lua"
}

# Instructions of the three programs of the work folder, as "tav python lua".
count_all() {
  echo "$(instructions_of "$tav" "$work/p.tav") $(instructions_of "$python" "$work/p.py") $(instructions_of lua5.4 "$work/p.lua")"
}

# a/b as "1.23x"; "-" where a step costs one of them nothing (a figure at or below zero).
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0 || b <= 0) print "-"; else printf "%.2fx", a / b }'
}

write_programs '' '' ''
read -r empty_tav empty_python empty_lua <<<"$(count_all)"

printf '%-15s %10s %6s %10s %10s %12s %12s\n' program "Tav" "goal" "Python" "Lua" "Python/Tav" "Lua/Tav"
for ((i = 0; i < ${#programs[@]}; i += 5)); do
  name=${programs[i]}
  operations=${programs[i + 1]}
  if [ -n "$only" ] && [[ "$name" != *"$only"* ]]; then continue; fi
  base_tav=$empty_tav base_python=$empty_python base_lua=$empty_lua
  for ((k = 0; k < ${#setups[@]}; k += 4)); do
    if [ "${setups[k]}" = "$name" ]; then
      write_programs "${setups[k + 1]}" "${setups[k + 2]}" "${setups[k + 3]}"
      read -r base_tav base_python base_lua <<<"$(count_all)"
    fi
  done
  if [ "$operations" = comparator-calls ]; then
    printf 'Tav []\n%s\nc: 0 sort/compare b func [x y] [c: c + 1 x < y] print c\n' 'b: make block! 1000 seed: 7 repeat n 1000 [seed: seed * 75 + 74 // 65537 append b seed]' >"$work/p.tav"
    operations=$("$tav" "$work/p.tav")
  fi
  if [ "$operations" = generated ]; then
    "$root/bench/generate_source.sh" tav "$generated_bytes" >"$work/p.tav"
    "$root/bench/generate_source.sh" py "$generated_bytes" >"$work/p.py"
    "$root/bench/generate_source.sh" lua "$generated_bytes" >"$work/p.lua"
    operations=$(($(wc -l <"$work/p.py") - 2))
  else
    write_programs "${programs[i + 2]}" "${programs[i + 3]}" "${programs[i + 4]}"
  fi
  read -r t p l <<<"$(count_all)"
  t=$(((t - base_tav) / operations))
  p=$(((p - base_python) / operations))
  l=$(((l - base_lua) / operations))
  printf '%-15s %10s %6s %10s %10s %12s %12s\n' "$name" "$t" "${goals[$name]:-}" "$p" "$l" "$(ratio "$p" "$t")" \
    "$(ratio "$l" "$t")"
done

# Single operations of the programs people write, each counted at top level and in the body of a
# function with /local (the words the setup sets are its locals): a loop of 100,000 passes that
# runs the operation, less the same loop with an empty body. Python runs the same operation at
# module level and in a function. For a native (an action: its arguments are checked and handed
# to the C++ function that carries it out), `native` is that function's own work: the
# instructions spent inside the action's entry (`tav::actions::entry::<name>`), counted in the
# same program by callgrind alone (--toggle-collect); `beyond` is the rest, the cost of calling
# it, which its goal bounds. The loop rows count one pass of the loop with an empty body, less the
# program without the loop; `while` and `until` need a condition and a body, so the statements
# are taken off as they cost in the body of a `loop` (that loop less the empty one).
passes=100000

# Label, goal, native entry ("-" for none), the function's locals, then the setup and the
# operation in Tav, and in Python ("" where Python has nothing alike).
operations=(
  "f 1, f with /local" 120 - ""
  'f: func [a /local t] [t: a + 1 t]' 'f 1'
  $'def f(a):\n    t = a + 1\n    return t' 'f(1)'

  "length? s" 80 length_p "s"
  's: "abcdef"' 'length? s'
  's = "abcdef"' 'len(s)'

  "tail? s" 80 tail_p "s"
  's: "abcdef"' 'tail? s'
  's = "abcdef"' 'not s'

  "pick b 4" 80 pick "b"
  'b: [1 2 3 4 5]' 'pick b 4'
  'b = [1, 2, 3, 4, 5]' 'b[3]'

  "poke b 4 x" 80 poke "b x"
  'b: [1 2 3 4 5] x: 1.5' 'poke b 4 x'
  $'b = [1, 2, 3, 4, 5]\nx = 1.5' 'b[3] = x'

  "append t 1" 80 append "t"
  't: copy []' 'append t 1'
  't = []' 't.append(1)'

  "first b" 120 - "b"
  'b: [1 2 3 4 5]' 'first b'
  'b = [1, 2, 3, 4, 5]' 'b[0]'

  "last b" 120 - "b"
  'b: [1 2 3 4 5]' 'last b'
  'b = [1, 2, 3, 4, 5]' 'b[-1]'

  "empty? b" 120 - "b"
  'b: [1 2 3 4 5]' 'empty? b'
  'b = [1, 2, 3, 4, 5]' 'not b'

  "b/4" 40 - "b"
  'b: [1 2 3 4 5]' 'b/4'
  'b = [1, 2, 3, 4, 5]' 'b[3]'

  "b/4: x" 50 - "b x"
  'b: [1 2 3 4 5] x: 1.5' 'b/4: x'
  $'b = [1, 2, 3, 4, 5]\nx = 1.5' 'b[3] = x'

  "o/x" 40 - "o"
  'o: make object! [x: 1 y: 2]' 'o/x'
  $'class Point:\n    pass\no = Point()\no.x = 1\no.y = 2' 'o.x'

  'rejoin ["k" n "v"]' 1500 - "n"
  'n: 1' 'rejoin ["k" n "v"]'
  'n = 1' '"k" + str(n) + "v"'

  'select m "k"' 250 - "m"
  'm: make map! ["a" 1 "k" 2 "z" 3]' 'select m "k"'
  'm = {"a": 1, "k": 2, "z": 3}' 'm.get("k")'
)

# Label, goal, the function's locals, then the setup, the loop and the statements it needs in
# Tav, the same in Python ("" where Python has nothing alike).
loops=(
  "loop pass" - ""
  '' "loop $passes []" ''
  '' $'for _ in range('$passes$'):\n    pass' ''

  "repeat pass" 25 "i"
  '' "repeat i $passes []" ''
  '' $'for i in range('$passes$'):\n    pass' ''

  "foreach pass" 25 "b x"
  "b: append/dup make block! $passes 0 $passes" 'foreach x b []' ''
  "b = [0] * $passes" $'for x in b:\n    pass' ''

  "forall pass" 25 "b"
  "b: append/dup make block! $passes 0 $passes" 'forall b []' ''
  '' '' ''

  "while pass" 25 "i"
  'i: 0' "while [i < $passes] [i: i + 1]" "i < $passes i: i + 1"
  'i = 0' $'while i < '$passes$':\n    i = i + 1' $'i < '$passes$'\ni = i + 1'

  "until pass" 25 "i"
  'i: 0' "until [i: i + 1 i >= $passes]" "i: i + 1 i >= $passes"
  '' '' ''
)

# A Tav program from a setup and code, at top level or in the body of a function with /local.
tav_text() {  # tav_text PLACE LOCALS SETUP CODE
  if [ "$1" = top ]; then
    printf 'Tav []\n%s\n%s\n' "$3" "$4"
  else
    printf 'Tav []\nmeasure: func [/local %s] [\n%s\n%s\n]\nmeasure\n' "$2" "$3" "$4"
  fi
}

# The same in Python, at module level or in a function.
python_text() {  # python_text PLACE SETUP CODE
  if [ "$1" = top ]; then
    printf '%s\n%s\n' "$2" "$3"
  else
    printf 'def measure():\n%s\n    pass\nmeasure()\n' "$(printf '%s\n%s\n' "$2" "$3" | sed 's/^/    /')"
  fi
}

# Instructions per pass of a program less its baseline, Tav at a place; with a native entry, the
# entry's own instructions per pass instead.
tav_per_pass() {  # tav_per_pass PLACE LOCALS SETUP CODE BASE [ENTRY]
  tav_text "$1" "$2" "$3" "$4" >"$work/p.tav"
  tav_text "$1" "$2" "$3" "$5" >"$work/base.tav"
  if [ -n "${6:-}" ]; then
    local pattern="tav::actions::entry::$6(*"
    echo $((($(instructions_in "$pattern" "$tav" "$work/p.tav") - $(instructions_in "$pattern" "$tav" \
      "$work/base.tav")) / passes))
  else
    echo $((($(instructions_of "$tav" "$work/p.tav") - $(instructions_of "$tav" "$work/base.tav")) / passes))
  fi
}

python_per_pass() {  # python_per_pass PLACE SETUP CODE BASE
  python_text "$1" "$2" "$3" >"$work/p.py"
  python_text "$1" "$2" "$4" >"$work/base.py"
  echo $((($(instructions_of "$python" "$work/p.py") - $(instructions_of "$python" "$work/base.py")) / passes))
}

row() {  # row LABEL PLACE TAV NATIVE GOAL PYTHON
  local beyond=$3
  [ "$4" != "-" ] && beyond=$(($3 - $4))
  printf '%-20s %-9s %8s %7s %7s %6s %8s\n' "$1" "$2" "$3" "$4" "$beyond" "$5" "$6"
}

echo
printf '%-20s %-9s %8s %7s %7s %6s %8s\n' operation place Tav native beyond goal Python
empty_loop="loop $passes []"
python_empty_loop=$'for _ in range('$passes$'):\n    pass'
for ((i = 0; i < ${#operations[@]}; i += 8)); do
  label=${operations[i]} goal=${operations[i + 1]} entry=${operations[i + 2]} locals=${operations[i + 3]}
  if [ -n "$only" ] && [[ "$label" != *"$only"* ]]; then continue; fi
  for place in top function; do
    t=$(tav_per_pass "$place" "$locals" "${operations[i + 4]}" "loop $passes [${operations[i + 5]}]" "$empty_loop")
    native=-
    if [ "$entry" != "-" ]; then
      native=$(tav_per_pass "$place" "$locals" "${operations[i + 4]}" "loop $passes [${operations[i + 5]}]" \
        "$empty_loop" "$entry")
    fi
    p=$(python_per_pass "$place" "${operations[i + 6]}" \
      $'for _ in range('$passes$'):\n    '"${operations[i + 7]}" "$python_empty_loop")
    row "$label" "$place" "$t" "$native" "$goal" "$p"
  done
done

for ((i = 0; i < ${#loops[@]}; i += 9)); do
  label=${loops[i]} goal=${loops[i + 1]} locals=${loops[i + 2]}
  if [ -n "$only" ] && [[ "$label" != *"$only"* ]]; then continue; fi
  for place in top function; do
    t=$(tav_per_pass "$place" "$locals" "${loops[i + 3]}" "${loops[i + 4]}" "")
    if [ -n "${loops[i + 5]}" ]; then
      t=$((t - $(tav_per_pass "$place" "$locals" "${loops[i + 3]}" "loop $passes [${loops[i + 5]}]" "$empty_loop")))
    fi
    p=-
    if [ -n "${loops[i + 7]}" ]; then
      p=$(python_per_pass "$place" "${loops[i + 6]}" "${loops[i + 7]}" "")
      if [ -n "${loops[i + 8]}" ]; then
        p=$((p - $(python_per_pass "$place" "${loops[i + 6]}" \
          $'for _ in range('$passes$'):\n'"$(sed 's/^/    /' <<<"${loops[i + 8]}")" "$python_empty_loop")))
      fi
    fi
    row "$label" "$place" "$t" - "$goal" "$p"
  done
done
