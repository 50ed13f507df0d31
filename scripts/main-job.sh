#!/usr/bin/env bash
# The main job: the UPS server (bin/Varrow in service mode) watching the
# bundled UPS simulator, a Megatec UPS on a pseudo-terminal, from the staged
# installation tree of the build folder given as the first argument.
#
# It runs in a registry and runtime folder of its own, so the machine's
# settings are never touched, and the shutdown layer only records what it
# would do: a local shutdown never powers the machine off.
#
# Lines typed while it runs go to the simulator ("mains off", "battery 20",
# "mains on", "fault on", "silence on"...); "quit" or Ctrl-C ends both.
# ONDALINK_MAIN_SECONDS=n stops it after n seconds instead (used by checks).
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
stage="$build/stage"
sim="$build/tests/sim/ups-sim"
varrow="$stage/bin/Varrow"
model="Vela 650"   # Megatec type 1 on a serial line (bin/upsdb.ups)

for f in "$sim" "$varrow" "$build/stage-registry/Globals.reg"; do
    [ -e "$f" ] || { echo "main job: $f is missing: build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ondalink-main.XXXXXX")
mkdir -p "$work/registry" "$work/run"
cp "$build/stage-registry/Globals.reg" "$work/registry/"
export ONDALINK_REGISTRY_DIR="$work/registry"
export ONDALINK_RUNTIME_DIR="$work/run"
export ONDALINK_SHUTDOWN_DRYRUN="$work/shutdown-dryrun.log"

sim_pid=""
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator takes its script lines from a FIFO that this shell feeds.
mkfifo "$work/sim-in"
"$sim" --protocol megatec1 --transport pty <"$work/sim-in" >"$work/sim-out" 2>&1 &
sim_pid=$!
exec 3>"$work/sim-in"
for _ in $(seq 100); do
    pty=$(sed -n 's/^PTY //p' "$work/sim-out" | head -n 1)
    [ -n "$pty" ] && break
    sleep 0.1
done
[ -n "${pty:-}" ] || { echo "main job: the simulator did not start" >&2; cat "$work/sim-out" >&2; exit 1; }

# The server's settings: the model, the simulator's line, a 1 s poll, a data
# row every 10 s, and a log line for every event.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Korvane\\Ondalink\\UPS Server]\r\n'
    printf '"UpsModelName"="%s"\r\n' "$model"
    printf '"UpsLinkType"=dword:00000000\r\n'
    printf '"UpsDevice"="%s"\r\n' "$pty"
    printf '"SrvPollingUps"=dword:00000001\r\n'
    printf '"DataRate"=dword:0000000a\r\n'
    printf '"EventCounter"=dword:00000016\r\n'
    for n in $(seq 0 21); do printf '"Event%d"="%d|$LOG"\r\n' "$n" "$n"; done
    printf '\r\n'
} >"$work/registry/UPS Server.reg"
chmod 600 "$work/registry/UPS Server.reg"

log="$stage/data/ups_log.txt"
data="$stage/data/ups_data.csv"
echo "== UPS simulator ($model, Megatec) on $pty"
echo "== UPS server: $varrow /SRV"
echo "== log: $log"
echo "== data: $data"
echo "== type simulator commands (mains off, mains on, battery 20, fault on, quit)"

"$varrow" /SRV &
server_pid=$!

touch "$log"
tail -n 0 -F "$log" 2>/dev/null &
tail_pid=$!

if [ -n "${ONDALINK_MAIN_SECONDS:-}" ]; then
    sleep "$ONDALINK_MAIN_SECONDS"
else
    while IFS= read -r line; do
        [ "$line" = quit ] && break
        echo "$line" >&3
        sleep 0.2
        tail -n 1 "$work/sim-out"
    done
fi
kill "$tail_pid" 2>/dev/null || true
kill -TERM "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""
echo "== server stopped; the last lines of the log:"
tail -n 5 "$log"
