#!/usr/bin/env bash
# Headless runs of vorn: the start-up order and its log lines, "SafetyQuit" after a clean end
# and after a failed start, a second copy refused while one runs, a lost device recovered
# during the loop, the back buffer captured, and typed input reaching the window.
set -euo pipefail
program=$1
scrbuild=$2
root=$(mktemp -d)
first_pid=
cleanup() { [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
game=$root/game
mkdir -p "$game/script"
cp "$program" "$game/vorn"
export XDG_CONFIG_HOME=$root/config
settings=$XDG_CONFIG_HOME/Quillmoor/vorn/settings
fail() { echo "FAIL: $*"; echo "--- log"; tr -d '\r' < "$game/vorn.log" || true; exit 1; }
safety() { grep -i 'value SafetyQuit' "$settings" | awk '{print $4}'; }

# A start script that shows a text and then waits for the reader for ever, and a global
# script.
cat > "$root/start.sa" <<'SA'
.label "top"
    text "hello"
loop:
    cmd 2, 0
    pop
    jump loop
SA
printf '.global 0*20\n.label "top"\n    end\n' > "$root/global.sa"
"$scrbuild" "$root/start.sa" -o "$game/script/start.scr"
"$scrbuild" "$root/global.sa" -o "$game/script/global.scr"

# 1. A clean run: the start-up in order, then "SafetyQuit" back at 0.
VORN_TEST_FRAMES=5 VORN_TEST_CAPTURE=$root/shot.png "$game/vorn"
log=$(tr -d '\r' < "$game/vorn.log")
order=("[Information]" "Product: vorn 1.00" "Path: " "[DirectSound]" "[Direct3D]"
       "Back Buffer: 800x600" "[DirectInput]" "Test: first frame presented")
at=0
for line in "${order[@]}"; do
    n=$(grep -nF -- "$line" <<<"$log" | head -1 | cut -d: -f1)
    [ -n "$n" ] || fail "no line '$line'"
    [ "$n" -gt "$at" ] || fail "'$line' out of order"
    at=$n
done
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after a clean end: $(safety)"
[ -s "$root/shot.png" ] || fail "no back-buffer picture"
grep -q 'did not end cleanly' <<<"$log" && fail "a notice after a clean run"

# The debugger output is silent unless asked for; asked for, it carries every log line.
env -u VORN_DEBUG_OUTPUT VORN_TEST_FRAMES=2 "$game/vorn" 2>"$root/err"
[ ! -s "$root/err" ] || fail "a quiet run wrote to stderr: $(cat "$root/err")"
VORN_DEBUG_OUTPUT=1 VORN_TEST_FRAMES=2 "$game/vorn" 2>"$root/err"
grep -q '^Product: vorn 1.00' "$root/err" || fail "VORN_DEBUG_OUTPUT=1 shows no log lines"

# 2. Without a drawing system nothing starts and "SafetyQuit" is left alone.
SDL_VIDEODRIVER=none-such VORN_TEST_FRAMES=5 "$game/vorn"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after no drawing system: $(safety)"
# Without any display (nothing chose a video driver either) it says so and ends at once.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u VORN_DEBUG_OUTPUT VORN_TEST_FRAMES=100000 \
    timeout 120 "$game/vorn" 2>"$root/err" || status=$?
[ "$status" = 1 ] || fail "no display: exit status $status"
grep -q '^vorn: no display was found' "$root/err" || fail "no display: stderr '$(cat "$root/err")'"
grep -q 'no display was found' "$game/vorn.log" || fail "no display: not in the log"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after no display: $(safety)"
# An input file that cannot be read stops a driven run before it starts.
status=0
VORN_TEST_INPUT=$root/no-such-input.txt VORN_TEST_FRAMES=100000 timeout 120 "$game/vorn" \
    2>"$root/err" || status=$?
[ "$status" = 1 ] || fail "missing input file: exit status $status"
grep -qF "VORN_TEST_INPUT: the input file $root/no-such-input.txt cannot be read" "$root/err" ||
    fail "missing input file: stderr '$(cat "$root/err")'"
# A device that cannot be made (a device type the adapter lacks) fails after the window:
# "SafetyQuit" stays 1, and the next start sees it.
sed -i 's/^value SafetyQuit .*/&\nvalue DevType 4 %02%00%00%00/' "$settings"
VORN_TEST_FRAMES=5 "$game/vorn"
[ "$(safety)" = "%01%00%00%00" ] || fail "SafetyQuit after a failed device: $(safety)"
grep -q 'D3DERR_NOTAVAILABLE' "$game/vorn.log" || fail "no device failure logged"
sed -i '/^value DevType /d' "$settings"
VORN_TEST_FRAMES=2 "$game/vorn"
grep -q 'SafetyQuit: 1, the last run did not end cleanly' "$game/vorn.log" || fail "no notice line"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after the clean run"

# 3. A second copy is refused quietly and leaves the running one's log and settings alone.
rm -f "$game/vorn.log"
VORN_TEST_FRAMES=1000000 "$game/vorn" &
first_pid=$!
for _ in $(seq 600); do grep -q 'first frame presented' "$game/vorn.log" 2>/dev/null && break; sleep 0.1; done
before=$(stat -c %s "$game/vorn.log")
env -u VORN_DEBUG_OUTPUT VORN_TEST_FRAMES=2 timeout 120 "$game/vorn" 2>"$root/err"
why="vorn: already running from $(realpath "$game")/; this start leaves."
grep -qxF "$why" "$root/err" || fail "the second copy told nothing: $(cat "$root/err")"
[ "$(stat -c %s "$game/vorn.log")" -ge "$before" ] || fail "the second copy emptied the log"
[ "$(grep -c 'Product: vorn' "$game/vorn.log")" = 1 ] || fail "the second copy wrote the log"
tr -d '\r' < "$game/vorn.log" | grep -qxF "$why" || fail "the second copy's leaving is not logged"
[ "$(safety)" = "%01%00%00%00" ] || fail "the second copy changed SafetyQuit"
kill "$first_pid"; wait "$first_pid" 2>/dev/null || true; first_pid=

# 4. The device is lost during the loop and reset; the run goes on and ends cleanly.
VORN_TEST_FRAMES=8 VORN_TEST_LOSE_DEVICE=3 "$game/vorn"
log=$(tr -d '\r' < "$game/vorn.log")
grep -q 'Test: the device is made lost' <<<"$log" || fail "no loss"
grep -q 'Test: the device can be reset' <<<"$log" || fail "the loss did not end"
[ "$(grep -c 'Back Buffer: 800x600' <<<"$log")" -ge 2 ] || fail "no reset after the loss"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after the recovered run"

# 5. Input script: Alt+F4 asks the quit question; answered yes, the run ends before its limit.
# A relative input path is taken from the folder vorn is started in.
printf '2 key 0x38\n2 key 0x3E\n3 keyup 0x3E\n3 keyup 0x38\n' > "$root/input.txt"
(cd "$root" && VORN_TEST_FRAMES=100000 VORN_TEST_INPUT=input.txt VORN_TEST_ANSWER=yes \
    timeout 120 "$game/vorn") || fail "Alt+F4 did not end the run"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after quitting"
grep -qi 'value WindowRect' "$settings" && fail "WindowRect stored in full screen"
# 6. A game folder where no log can be written (a folder stands in the log's place, which
# stops root too): said once on stderr, and the run goes on to its clean end.
rm -f "$game/vorn.log"
mkdir "$game/vorn.log"
env -u VORN_DEBUG_OUTPUT VORN_TEST_FRAMES=3 "$game/vorn" 2>"$root/err" || fail "no log: the run failed"
[ "$(grep -c 'cannot be written' "$root/err")" = 1 ] || fail "no log: stderr '$(cat "$root/err")'"
[ "$(safety)" = "%00%00%00%00" ] || fail "SafetyQuit after a run without a log: $(safety)"
rmdir "$game/vorn.log"
echo "all headless runs passed"
