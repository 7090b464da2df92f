#!/usr/bin/env bash
# A module the scenarios preload into a program must bring no library that the program does not
# load at start by itself: anything more would start with the program under test and change what
# it does (a library's start-up code runs before the program's main). For each pair
# "module program [program...]": every library the module needs, directly or through others,
# is among those the programs need. Run with the build folder as its argument.
set -uo pipefail
build=${1:?build folder}

# The libraries a file needs, resolved as the loader resolves them, one path a line.
closure()
{
  ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' | xargs -r readlink -f | sort -u
}

failed=0
check()
{
  local module=$1
  shift
  if [ ! -f "$module" ]; then
    echo "missing: $module"
    failed=1
    return
  fi
  local allowed
  allowed=$(for program in "$@"; do closure "$program"; done | sort -u)
  local extra
  extra=$(comm -23 <(closure "$module") <(echo "$allowed"))
  if [ -n "$extra" ]; then
    echo "$(basename "$module") brings libraries that $(basename "$1") does not load at start:"
    echo "$extra" | sed 's/^/  /'
    failed=1
  else
    echo "$(basename "$module"): only what $(basename "$1") loads"
  fi
}

# The control channel, preloaded into kavuno.
check "$build/lib/libkvo_program_control.so" "$build/bin/kavuno"
# Its reader of the browser, loaded only once kavuno has loaded its Web Escort's browser module.
check "$build/lib/libkvo_program_control_web.so" "$build/bin/kavuno" "$build/bin/libkvoWescortBrowser.so"
# The screen saver's channel, preloaded into Vistrelle.
if [ -f "$build/lib/libkvo_saver_control.so" ]; then
  check "$build/lib/libkvo_saver_control.so" "$build/bin/Vistrelle"
fi
exit $failed
