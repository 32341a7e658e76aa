#!/usr/bin/env bash
# The launcher as a user meets it, under Xvfb: the window's title, size and
# icon, "dom ready" and the page's "Frontend shell ready" in the log, a
# screenshot of the interface, a second launch that only presents the first
# and touches nothing, SIGTERM ending it cleanly, and the fatal path without
# a display. Runs once without a session bus (the lock
# file and socket) and once inside a private session bus (GtkApplication).
#   desktop_test.sh <kestrune> <screenshot-tool>
# Screenshots are kept in $KESTRUNE_TEST_ARTIFACTS when set.
set -euo pipefail

launcher="$1"
screenshot="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts the launcher in the background with its output in $2; its pid is
# left in $launched and added to the scenario's pids file in $1.
start_launcher() {
  "$launcher" >"$2" 2>&1 &
  launched=$!
  echo "$launched" >>"$1/pids"
}

# Waits up to 60 s, polling every $5 seconds, until the launcher $1 has
# written $3 to its output $2; fails when it ends first.
await_line() {
  local pid="$1" log="$2" text="$3" label="$4" step="$5" waited=0 tries
  tries=$(awk -v s="$step" 'BEGIN { print int(60 / s) }')
  until grep -q "$text" "$log"; do
    kill -0 "$pid" 2>/dev/null ||
      fail "$label: the launcher ended before \"$text\": $(tail -5 "$log")"
    ((waited++ < tries)) || fail "$label: no \"$text\" within 60 s"
    sleep "$step"
  done
}

# One scenario inside an X server of its own.
run_scenario() {
  local name="$1" work="$2"
  local log="$work/launcher.log"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
  export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

  start_launcher "$work" "$log"
  local pid="$launched"
  await_line "$pid" "$log" "dom ready" "$name" 0.1

  grep -qs "dom ready" "$XDG_CONFIG_HOME"/kestrune/logs/launcher-*.log ||
    fail "$name: \"dom ready\" is not in the log file"
  # The page's own word that its frame stands, written through the bridge;
  # the screenshot below then shows the interface, not its loading screen.
  await_line "$pid" "$log" "Frontend shell ready" "$name" 0.1
  local logged_wait=0
  until grep -qs "Frontend shell ready" "$XDG_CONFIG_HOME"/kestrune/logs/launcher-*.log; do
    ((logged_wait++ < 600)) || fail "$name: \"Frontend shell ready\" is not in the log file"
    sleep 0.1
  done

  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Kestrune Launcher$' 2>/dev/null | head -1 || true)
    [[ -n "$wid" ]] && break
    sleep 0.1
  done
  [[ -n "$wid" ]] || fail "$name: no visible window titled Kestrune Launcher"

  local props
  props=$(xprop -id "$wid" WM_NAME WM_CLASS WM_NORMAL_HINTS _NET_WM_ICON | cut -c1-200)
  grep -q 'WM_NAME(.*) = "Kestrune Launcher"' <<<"$props" || fail "$name: title: $props"
  grep -q 'WM_CLASS(STRING) = "kestrune"' <<<"$props" || fail "$name: class: $props"
  grep -q 'minimum size: 620 by 640' <<<"$props" || fail "$name: minimum size: $props"
  grep -q '_NET_WM_ICON(CARDINAL)' <<<"$props" || fail "$name: no window icon"
  local geometry
  geometry=$(xdotool getwindowgeometry "$wid")
  grep -q 'Geometry: 1240x780' <<<"$geometry" || fail "$name: size: $geometry"

  local shot="${KESTRUNE_TEST_ARTIFACTS:-$work}/kestrune-$name.png"
  mkdir -p "$(dirname "$shot")"
  "$screenshot" "$shot" "$wid" || fail "$name: screenshot failed"
  [[ -s "$shot" ]] || fail "$name: empty screenshot"
  echo "$name: window $wid, $geometry, screenshot $shot"

  # A second launch presents the first and changes nothing on disk: no file
  # appears, none changes, except that the first launcher's own log notes
  # the request (and nothing of the second launch's own records).
  local before after second_rc elapsed_ms
  snapshot() {
    find "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" \
      \( -name 'launcher-*.log' -printf '%p\n' \) -o -printf '%p %s %T@\n' | sort
  }
  before=$(snapshot)
  for attempt in 1 2; do
    local start_ns
    start_ns=$(date +%s%N)
    second_rc=0
    timeout 10 "$launcher" >"$work/second.log" 2>&1 || second_rc=$?
    elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
    # One retry absorbs a machine that stalled at the wrong moment.
    ((second_rc == 0 && elapsed_ms <= 1000)) && break
  done
  ((second_rc == 0)) || fail "$name: second launch exited $second_rc: $(cat "$work/second.log")"
  ((elapsed_ms <= 1000)) || fail "$name: second launch took ${elapsed_ms} ms"
  after=$(snapshot)
  [[ "$before" == "$after" ]] || fail "$name: the second launch changed files:
$(diff <(echo "$before") <(echo "$after"))"
  local entries
  entries=$(cat "$XDG_CONFIG_HOME"/kestrune/logs/launcher-*.log 2>/dev/null |
    grep -c "kestrune: process entry" || true)
  ((entries <= 1)) || fail "$name: the second launch wrote to the log folder"
  kill -0 "$pid" 2>/dev/null || fail "$name: the first launcher died"
  echo "$name: second launch exited 0 in ${elapsed_ms} ms"

  kill -TERM "$pid"
  local rc=0
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    ((waited++ < 300)) || fail "$name: SIGTERM did not end the launcher within 30 s"
    sleep 0.1
  done
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "$name: SIGTERM ended the launcher with $rc: $(tail -5 "$log")"
  if find "$work" -name 'kestrune.db-journal' | grep -q .; then
    fail "$name: a database journal was left behind"
  fi
  echo "$name: SIGTERM ended the launcher with 0"
  # All state lives in the data folder: the web view's storage too.
  local stray
  stray=$(find "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$HOME" -path '*kestrune*' 2>/dev/null || true)
  [[ -z "$stray" ]] || fail "$name: state outside the data folder: $stray"
  [[ -d "$XDG_CONFIG_HOME/kestrune/webview" ]] ||
    fail "$name: the web view's storage is not in the data folder"

  [[ "$name" == nobus ]] && early_signal "$work"
  moved_by_a_reused_pid "$work" "$name"
  return 0
}

# A finished copy whose recorded launcher id now belongs to an unrelated
# live process (a reboot hands ids out again): no launcher holds the lock,
# so start-up finishes the move at once instead of waiting for that
# process and rolling the copy back.
moved_by_a_reused_pid() {
  local work="$1" name="$2" log="$1/moved.log"
  local home="$XDG_CONFIG_HOME/kestrune" target="$1/moved"
  mkdir -m 0700 "$target"
  sleep 600 &
  local unrelated=$!
  echo "$unrelated" >>"$work/pids"
  printf '{"from":"%s","to":"%s","phase":"finalize","sourcePid":%d,"targetCreated":true}' \
    "$home" "$target" "$unrelated" >"$home/data-root-pending"
  local start_s=$SECONDS
  start_launcher "$work" "$log"
  local pid="$launched"
  await_line "$pid" "$log" "dom ready" "$name: reused pid" 0.1
  local took=$((SECONDS - start_s))
  ((took < 25)) || fail "$name: reused pid: start-up took ${took} s"
  [[ "$(cat "$home/data-root")" == "$target" ]] ||
    fail "$name: reused pid: the move was not finished: $(tail -5 "$log")"
  [[ -f "$target/kestrune.db" && ! -e "$home/data-root-pending" ]] ||
    fail "$name: reused pid: the database did not move"
  kill -0 "$unrelated" || fail "$name: reused pid: the unrelated process ended"
  kill -TERM "$pid"
  wait "$pid" || fail "$name: reused pid: SIGTERM ended the launcher with $?"
  kill "$unrelated"
  echo "$name: a move recorded by a reused pid finished in ${took} s"
}

# A signal during start-up, before the window is ready, does not end the
# launcher: it only marks the quit. Many play sessions left open, which are
# closed before the window opens, keep the start-up busy long enough to
# signal it in the middle.
early_signal() {
  local work="$1" log="$1/early.log"
  sqlite3 "$XDG_CONFIG_HOME/kestrune/kestrune.db" "
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000)
    INSERT INTO play_sessions (id, instance_id, version_id, started_at)
    SELECT 'session' || i, 'removed', '1.21.0', '2026-01-01T00:00:00Z' FROM n;"
  start_launcher "$work" "$log"
  local pid="$launched"
  await_line "$pid" "$log" "wire: database opened" "early signal" 0.01
  kill -TERM "$pid"
  await_line "$pid" "$log" "dom ready" "early signal (after SIGTERM)" 0.1
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "early signal: the launcher ended once its window was ready"
  # Once the window is ready, a signal ends it.
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "early signal: the second SIGTERM ended the launcher with $rc"
  echo "early signal: only the signal after the window was ready ended the launcher"
}

if [[ "${1:-}" == "--scenario" ]]; then
  shift
  scenario="$1" work="$2" launcher="$3" screenshot="$4"
  run_scenario "$scenario" "$work"
  exit 0
fi

work_root=$(mktemp -d)
# Every launcher a scenario started is listed in its pids file.
cleanup() {
  local pids
  for pids in "$work_root"/*/pids; do
    [[ -f "$pids" ]] || continue
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$pids"
  done
  rm -rf "$work_root"
}
trap cleanup EXIT

self="$(readlink -f "$0")"
# No accessibility bus: it would outlive the test's session bus. GTK and
# WebKit keep their process-long allocations to the end, which a leak
# checker in a sanitizer build would report as leaks.
export NO_AT_BRIDGE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# The launcher runs with the build's own service addresses: every request
# it makes for news, releases or the version catalog goes through a proxy
# where nothing listens, so no outside service is reached.
export http_proxy=http://127.0.0.1:1 https_proxy=http://127.0.0.1:1
export HTTPS_PROXY="$https_proxy" ALL_PROXY="$http_proxy" all_proxy="$http_proxy"
unset no_proxy NO_PROXY
xvfb=(xvfb-run -a -s "-screen 0 1600x1000x24")

mkdir -p "$work_root/nobus"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work_root/no-bus-here" \
  "${xvfb[@]}" "$self" --scenario nobus "$work_root/nobus" "$launcher" "$screenshot"

if command -v dbus-run-session >/dev/null; then
  mkdir -p "$work_root/bus"
  "${xvfb[@]}" dbus-run-session -- "$self" --scenario bus "$work_root/bus" \
    "$launcher" "$screenshot"
fi

# Without a display start-up fails through the fatal path: the text on
# standard error, exit code 1. A config folder that is a file makes the
# data folder impossible, so the container cannot be built either.
fatal="$work_root/fatal"
mkdir -p "$fatal/home" "$fatal/runtime"
chmod 0700 "$fatal/runtime"
touch "$fatal/config"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$fatal/home" XDG_CONFIG_HOME="$fatal/config" \
  XDG_RUNTIME_DIR="$fatal/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$fatal/none" \
  timeout 30 "$launcher" >"$fatal/out.log" 2>"$fatal/err.log" || rc=$?
((rc == 1)) || fail "fatal: exit code $rc, want 1: $(cat "$fatal/err.log")"
grep -q '^Failed to construct the launcher: ' "$fatal/err.log" ||
  fail "fatal: no fatal text on standard error: $(cat "$fatal/err.log")"
echo "fatal: $(grep '^Failed to construct' "$fatal/err.log")"

# A failure once the data folder is known (its database is a folder) leaves
# the error record as the last line of the log file.
late="$work_root/fatal-late"
mkdir -p "$late/home" "$late/config/kestrune/kestrune.db" "$late/runtime"
chmod 0700 "$late/runtime"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$late/home" XDG_CONFIG_HOME="$late/config" \
  XDG_RUNTIME_DIR="$late/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$late/none" \
  timeout 30 "$launcher" >"$late/out.log" 2>"$late/err.log" || rc=$?
((rc == 1)) || fail "late fatal: exit code $rc, want 1: $(cat "$late/err.log")"
grep -q '^Failed to construct the launcher: ' "$late/err.log" ||
  fail "late fatal: no fatal text on standard error: $(cat "$late/err.log")"
last=$(tail -n 1 "$late"/config/kestrune/logs/launcher-*.log)
grep -q 'ERROR.*Failed to construct the launcher' <<<"$last" ||
  fail "late fatal: the log file does not end with the error record: $last"
echo "late fatal: $last"
echo "desktop test: 1 passed, 0 failed"
