#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts the installed programs there: each must find
# every library of its own and show up in the desktop's menu; kavuno finds its skins and ends
# cleanly, Vistrelle shows a picture.
# Usage: install_test.sh <build dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kavuno bin/Vistrelle share/applications/kavuno.desktop share/applications/vistrelle-settings.desktop \
  share/icons/hicolor/128x128/apps/kavuno.png share/kavuno/system/skin; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
# The skins are the program's own, under share/kavuno, not in a folder of share that others use.
[ ! -e "$prefix/share/system" ] || { echo "skins installed to share/system"; exit 1; }
grep -qx 'Exec=kavuno' "$prefix/share/applications/kavuno.desktop"
grep -qx 'Icon=kavuno' "$prefix/share/applications/kavuno.desktop"
grep -qx 'Exec=Vistrelle -c' "$prefix/share/applications/vistrelle-settings.desktop"
for program in kavuno Vistrelle; do
  if ldd "$prefix/bin/$program" | grep -q 'not found'; then ldd "$prefix/bin/$program"; exit 1; fi
  # The installed programs use only what was installed, never the build folder (the prefix
  # itself may lie in the build tree, where ctest keeps the tests' temporary folders).
  if ldd "$prefix/bin/$program" | grep -v "$prefix/" | grep -q "$build"; then
    ldd "$prefix/bin/$program"
    echo "$program uses the build folder"
    exit 1
  fi
done

mkdir -p "$work/home"
mkdir -m 700 "$work/runtime" # Qt takes a run-time folder only when it is private
env -u KAVUNO_ASSETS QT_QPA_PLATFORM=offscreen KAVUNO_DEBUG=1 KAVUNO_HOME="$work/home" \
  XDG_RUNTIME_DIR="$work/runtime" KAVUNO_BIND_ADDRESS=127.3.0.2 KAVUNO_WAVE_BACKEND=none \
  KAVUNO_VIDEO_BACKEND=virtual KAVUNO_MIDI_OUT="record:$work/midi.txt" \
  "$prefix/bin/kavuno" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q 'kavuno: all libraries started' "$work/out.txt" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
grep -q 'kavuno: all libraries started' "$work/out.txt" || { cat "$work/out.txt"; exit 1; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$work/out.txt"; echo "exit status $status"; exit 1; }
grep -q 'kavuno: ended' "$work/out.txt"
# It found its skins where they were installed and copied them into the program folder.
[ -n "$(ls "$work/home/system/skin")" ] || { echo "no skins copied from share/kavuno"; exit 1; }

# The screen saver: a slide show of the installed skin pictures, offscreen; it has started when
# its trace log names the first picture shown.
mkdir -p "$work/config/Ombrelis" "$work/state" "$work/data"
printf '[Settings]\nDelay=1\nTrace=1\n[Paths]\nCount=1\nPath0=%s\n' "$prefix/share/kavuno/system/skin" \
  >"$work/config/Ombrelis/Vistrelle.conf"
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
  "$prefix/bin/Vistrelle" -s >"$work/saver.txt" 2>&1 &
pid=$!
log=$work/state/vistrelle/Vistrelle.log
for _ in $(seq 600); do
  grep -q 'ShowBitmap' "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
grep -q 'ShowBitmap' "$log" 2>/dev/null || { cat "$work/saver.txt" "$log" 2>/dev/null; echo "Vistrelle showed no picture"; exit 1; }
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
echo "installed programs started: kavuno ended cleanly, Vistrelle showed a picture"
