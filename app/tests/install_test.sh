#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts the installed program there: it must find
# every library of its own, show up in the desktop's menu with its icon, and end cleanly.
# Usage: install_test.sh <build dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kavuno share/applications/kavuno.desktop share/icons/hicolor/128x128/apps/kavuno.png; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
grep -qx 'Exec=kavuno' "$prefix/share/applications/kavuno.desktop"
grep -qx 'Icon=kavuno' "$prefix/share/applications/kavuno.desktop"
if ldd "$prefix/bin/kavuno" | grep -q 'not found'; then ldd "$prefix/bin/kavuno"; exit 1; fi
# The installed program uses only what was installed, never the build folder.
if ldd "$prefix/bin/kavuno" | grep -q "$build"; then echo "uses the build folder"; exit 1; fi

mkdir -p "$work/home" "$work/runtime"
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
echo "installed program started and ended cleanly"
