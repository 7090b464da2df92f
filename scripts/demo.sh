#!/usr/bin/env bash
# A room within a minute: builds kavuno and the directory server fake, starts the fake on
# 127.0.0.1:4000 and three clients on 127.0.0.2, .3 and .4, each with a program folder of its own
# under $XDG_STATE_HOME/kavuno-demo (~/.local/state/kavuno-demo). Log in each window as the
# user it names, enter the top room "Lobby" and then "Tea room". Ctrl+C ends them all.
# Cameras and sound devices are virtual (a moving test pattern, a silent microphone, a speaker
# written to a WAV file in each client's folder) so that three clients share one machine;
# KAVUNO_WAVE_BACKEND=alsa before the command gives them the sound card. Ann is the captain of
# "Tea room", so that the web escort can be led. The directory sends a keep-alive every minute,
# as a real server does, so that the clients' ten-minute silence watchdog never drops them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kavuno fake-directory

bin=build/default/bin
state="${XDG_STATE_HOME:-$HOME/.local/state}/kavuno-demo"
server=127.0.0.1:4000
users=(ann:tea:Ann bob:jazz:Bob cy:rye:Cy)

mkdir -p "$state"
pids=()
# Each program ends on SIGTERM within a couple of seconds, boxes open or not; one that is still
# there after five is not left behind.
stop() {
  trap - EXIT INT TERM
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

"$bin/fake-directory" --listen "$server" --keepalive-period 60000 \
  --user "${users[0]}" --user "${users[1]}" --user "${users[2]}" \
  --no-demo --top-room "1:Lobby:N" --room "1:1:2:Tea room:10:ann" \
  --announcement "Welcome to the kavuno demo room." </dev/null >"$state/server.log" 2>&1 &
pids+=($!)

for i in 0 1 2; do
  IFS=: read -r id password alias <<<"${users[$i]}"
  home="$state/$id"
  mkdir -p "$home/system/config" "$home/system/midi" "$home/run"
  chmod 700 "$home/run"
  # A song of our own for the MIDI player, which lists what system/midi/ holds when it starts.
  python3 scripts/demo_song.py "$home/system/midi/kavuno-demo.mid"
  # The server list the login window offers first.
  printf '[Init]\nserver 1=Demo,%s\n' "$server" >"$home/system/config/kavuno_server.ini"
  echo "window $((i + 1)): user id '$id', password '$password' (address 127.0.0.$((i + 2)))"
  # Each client's first window opens at a place of its own, side by side, not on top of the others.
  KAVUNO_HOME="$home" XDG_RUNTIME_DIR="$home/run" KAVUNO_BIND_ADDRESS="127.0.0.$((i + 2))" \
    KAVUNO_VIDEO_BACKEND=virtual KAVUNO_WAVE_BACKEND="${KAVUNO_WAVE_BACKEND:-virtual}" \
    KAVUNO_WAVE_SPEAKER="$home/speaker.wav" \
    "$bin/kavuno" -geometry "+$((40 + i * 420))+$((40 + i * 60))" >"$home/kavuno.log" 2>&1 &
  pids+=($!)
done
echo "then the top room 'Lobby' and the room 'Tea room'. Ctrl+C ends the demo."
wait
