#!/usr/bin/env bash
# The Windows build's tests, run by scripts/test.sh when a Qt SDK for MinGW-w64 is at hand
# (scripts/windows-sdk.sh): the Windows build, then under Wine, in a private prefix whose COM1
# is the native simulator's pseudo-terminal,
#   1. the unit tests (ctest, each test program under Wine);
#   2. veltra-cli.exe against the simulator: scan, poll, params, params save, archive read and
#      archive export --sessions, and what the dose history holds after the read (records,
#      sessions, its check), every output and every file compared byte for byte with what
#      the Linux build's veltra-cli gives against the same simulator;
#   3. veltra.exe under Xvfb: it starts, finds the instrument on COM1, shows the model in its
#      title and a reading in its box, and "Выход" writes prog.ini;
#   4. veltra.exe during a slow archive read: it takes its window messages, Esc ends the read;
#   5. the team database: veltra-cli.exe sends the same images as veltra-cli to a PostgreSQL
#      server on 127.0.0.1 and reads back what veltra-cli reads, byte for byte.
# Without an SDK it says so in one line and succeeds.
# Usage: scripts/windows-test.sh   (after the Linux build of the default preset)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if ! sdk="$(scripts/windows-sdk.sh)"; then
    echo "Windows: not built or tested (no Qt SDK for MinGW-w64: set VELTRA_QT_MINGW or put" \
        "qt6-mingw-6.4.2.tar.xz in ../shared/windows/)"
    exit 0
fi
echo "Windows: building and testing under Wine with the SDK in $sdk"
scripts/install-deps.sh --windows
export VELTRA_QT_MINGW="$sdk"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

linux="$root/build/default"
windows="$root/build/windows"
work="$root/build/windows-tests"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:$(echo "$sdk/bin" | tr / '\\')"
sim=""
xvfb=""
cleanup() {
    [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wineserver -w

# 1. The unit tests.
# A test program that Wine fails to start prints nothing and fails at once (seen once in some
# 500 test starts here); such a test gets two more starts, so a failure that repeats is still
# one.
ctest --preset windows -j "$(nproc)" --repeat until-pass:3

# The simulator, the same on every start: its time stands still, its archive as it starts.
link="$work/tty"
startSimulator() {
    "$linux/sim/veltra-sim" --link "$link" --no-archive-logging \
        --frozen-at 2026-11-02T10:00:00 "$@" >/dev/null &
    sim=$!
    for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
    echo "windows-test: the simulator did not start" >&2
    return 1
}
stopSimulator() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=""
}
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$link" /f >/dev/null
wineserver -w # Wine reads its ports when its server starts

# 2. The tool, the same commands on both builds, each against a fresh simulator.
runTool() { # platform, output name, arguments...
    local platform="$1" name="$2"
    shift 2
    local status=0
    # stderr names the device (a path here, COM1 there): kept aside, not compared.
    if [ "$platform" = linux ]; then
        "$linux/cli/veltra-cli" "$@" >"$name.out" 2>>"$work/$platform.err" || status=$?
    else
        wine "$windows/cli/veltra-cli.exe" "$@" 2>>"$work/$platform.err" | tr -d '\r' \
            >"$name.out" || status=$?
    fi
    echo "$status" >"$name.status"
}
for platform in linux windows; do
    dir="$work/tool-$platform"
    mkdir -p "$dir"
    cd "$dir"
    # On Linux port 1 is the simulator by a pin; on Windows it is COM1.
    if [ "$platform" = linux ]; then
        printf '[Ports]\r\nCOM1=%s\r\n' "$link" >prog.ini
    fi
    startSimulator
    runTool "$platform" scan scan
    cut -f1 scan.out >scan.number && rm scan.out # the device: a path here, COM1 there
    runTool "$platform" poll --port 1 poll --json --count 2
    runTool "$platform" poll-ru --port 1 poll --language ru
    runTool "$platform" params --port 1 params
    runTool "$platform" params-json --port 1 params --json
    runTool "$platform" save --port 1 params save --set doseRateThreshold1=0.5 \
        --set backlightTime=10 --set doseThresholdNo=2
    runTool "$platform" saved --port 1 params --json
    runTool "$platform" read --port 1 archive read image.bin
    runTool "$platform" export --port 1 archive export --sessions
    # The read stored its download in history.sqlite: what the history holds, not its bytes.
    runTool "$platform" history-records history records --json
    runTool "$platform" history-sessions history sessions
    runTool "$platform" history-verify history verify
    rm -f history.sqlite history.sqlite-wal history.sqlite-shm
    rm -f prog.ini
    stopSimulator
    cd "$root"
done
if ! diff -r "$work/tool-linux" "$work/tool-windows"; then
    echo "windows-test: veltra-cli.exe and veltra-cli differ (above)" >&2
    exit 1
fi
echo "Windows: veltra-cli.exe gives what veltra-cli gives, byte for byte:" \
    "$(ls "$work/tool-windows" | wc -l) outputs and files"

# 3. The window.
gui="$work/window"
mkdir -p "$gui"
printf '[Common]\r\nLanguage=1\r\n' >"$gui/prog.ini"
startSimulator
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb="$!"
export DISPLAY="$display"
sleep 1
(cd "$gui" && exec wine "$windows/src/veltra.exe") >"$work/window.log" 2>&1 &
program=$!
# The window whose title holds $1, in $window (empty when none showed within a minute).
findWindow() {
    window=""
    for _ in $(seq 120); do
        window="$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)"
        [ -n "$window" ] && return 0
        sleep 0.5
    done
}
# Waits up to 10 s for the program to end; false when it has not.
programEnded() {
    for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || return 0; sleep 0.25; done
    return 1
}
findWindow 'ТР-403'
if [ -z "$window" ]; then
    echo "windows-test: veltra.exe showed no window titled with the model ТР-403" >&2
    exit 1
fi
sleep 4 # two polls
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$work/window.png"
# The reading's box (Edit4, 120 x 30 at 74, 69 of the window's client area) holds dark text.
ink="$(convert "$work/window.png" -crop "110x24+$((X + 78))+$((Y + 72))" -colorspace Gray \
    -threshold 40% -format '%[fx:mean]' info:)"
if [ "$ink" = "1" ]; then
    echo "windows-test: veltra.exe shows no reading (see $work/window.png)" >&2
    exit 1
fi
# "Выход", the first item of the menu bar.
xdotool mousemove --window "$window" 20 9 click 1
if ! programEnded; then
    echo "windows-test: veltra.exe did not end on \"Выход\"" >&2
    exit 1
fi
if ! grep -q '^Transparent=' "$gui/prog.ini" || ! grep -q '^Mode=0' "$gui/prog.ini"; then
    echo "windows-test: \"Выход\" did not write prog.ini: $(cat "$gui/prog.ini")" >&2
    exit 1
fi
stopSimulator
echo "Windows: veltra.exe found the instrument on COM1, showed ТР-403 and a reading, and" \
    "\"Выход\" wrote prog.ini (screenshot: build/windows-tests/window.png)"

# 4. The window during a slow archive read (an instrument that takes 100 ms before each answer,
# as over Bluetooth): it takes every window message within the system's limit, and Esc ends the
# read. The serial trace counts the record requests (they begin 25 00 0a).
printf '[Common]\r\nLanguage=2\r\nMode=0\r\n' >"$gui/prog.ini"
startSimulator --turnaround 100
trace="$gui/slow-read-trace.txt"
(cd "$gui" && exec wine "$windows/src/veltra.exe" --trace "Z:$(echo "$trace" | tr / '\\')") \
    >"$work/window-slow.log" 2>&1 &
program=$!
findWindow '403' # the English title
if [ -z "$window" ]; then
    echo "windows-test: veltra.exe showed no window over the slow line" >&2
    exit 1
fi
sleep 3
records() { grep -c '> 25 00 0a' "$trace" || true; }
# The tab "Archive", then "Read archive" (8, 6 in the tab; the tab bar under the menu bar).
xdotool mousemove --window "$window" 238 29 click 1
sleep 1
xdotool mousemove --window "$window" 74 60 click 1
sleep 1
if ! answers="$(wine "$windows/tests/veltra-responsive.exe" 403 5000 | tr -d '\r')"; then
    echo "windows-test: veltra.exe did not take its window messages during the read: $answers" >&2
    exit 1
fi
import -window root "$work/window-slow-read.png"
before="$(records)"
if [ "$before" -lt 20 ]; then
    echo "windows-test: the archive read did not start ($before record requests;" \
        "see $work/window-slow-read.png)" >&2
    exit 1
fi
xdotool key --window "$window" Escape
sleep 1.5
cancelled="$(records)"
sleep 3
if [ "$(records)" != "$cancelled" ] || [ $((cancelled - before)) -gt 3 ]; then
    echo "windows-test: Esc did not end the read ($before record requests at Esc," \
        "$cancelled 1.5 s later, $(records) 3 s after that)" >&2
    exit 1
fi
import -window root "$work/window-slow-cancelled.png"
xdotool mousemove --window "$window" 20 9 click 1
programEnded || true
stopSimulator
echo "Windows: during a read over a slow line veltra.exe took its window messages ($answers)," \
    "and Esc ended the read after $before record requests" \
    "(screenshots: build/windows-tests/window-slow-*.png)"

# 5. The team database: the same images sent by veltra-cli.exe and by veltra-cli to a PostgreSQL
# server on 127.0.0.1 (a cluster made here, run as the unprivileged postgres user when root),
# each into a database of its own; what each database then holds reads the same, byte for byte,
# from either program.
pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
team="$work/team"
mkdir -p "$team"
asServer() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" -eq 0 ] && chown postgres:postgres "$team"
asServer "$pgbin/initdb" -D "$team/data" -U postgres -A trust --no-sync -E UTF8 \
    --locale=C.UTF-8 >/dev/null
pgport=$((20000 + RANDOM % 20000))
printf "port = %s\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%s'\nfsync = off\n" \
    "$pgport" "$team" >>"$team/data/postgresql.conf"
printf 'local all postgres trust\nhost all all 127.0.0.1/32 scram-sha-256\n' \
    >"$team/data/pg_hba.conf"
[ "$(id -u)" -eq 0 ] && chown postgres:postgres "$team/data/postgresql.conf" \
    "$team/data/pg_hba.conf"
asServer "$pgbin/pg_ctl" -D "$team/data" -l "$team/log" -w start >/dev/null
stopServer() { asServer "$pgbin/pg_ctl" -D "$team/data" -m fast -w stop >/dev/null 2>&1 || true; }
trap 'stopServer; cleanup' EXIT
admin="host=$team port=$pgport user=postgres"
for db in linuxteam windowsteam; do
    echo "CREATE DATABASE $db" | asServer psql -h "$team" -p "$pgport" -U postgres -q postgres
    "$linux/cli/veltra-cli" team init "$admin dbname=$db" >/dev/null
    printf 'CREATE ROLE pc1 LOGIN PASSWORD %s;\n' "'pw'" |
        asServer psql -h "$team" -p "$pgport" -U postgres -q "$db" 2>/dev/null || true
    echo "GRANT veltra_writer TO pc1" | asServer psql -h "$team" -p "$pgport" -U postgres -q "$db"
done
printf '127.0.0.1:%s:*:pc1:pw\n' "$pgport" >"$team/pgpass"
chmod 600 "$team/pgpass"
conninfo() { # database, password file as that program names it
    echo "host=127.0.0.1 port=$pgport dbname=$1 user=pc1 passfile=$2"
}
linuxPass="$team/pgpass"
# A backslash escapes in a connection string: Windows takes the path with forward slashes.
windowsPass="Z:$team/pgpass"
# The images: the whole archive read above, and its first 400 records as a partial read.
cp "$work/tool-linux/image.bin" "$team/read.bin"
head -c 4000 "$work/tool-linux/image.bin" >"$team/read.bin.partial"
touch -d '2026-11-02 10:00:00' "$team/read.bin" "$team/read.bin.partial"
(
    cd "$team"
    "$linux/cli/veltra-cli" --history linux.sqlite history import --instrument 'ТР-403 0001' \
        read.bin.partial read.bin >/dev/null
    "$linux/cli/veltra-cli" --history linux.sqlite history sync \
        --team "$(conninfo linuxteam "$linuxPass")" >/dev/null
    wine "$windows/cli/veltra-cli.exe" --history windows.sqlite history import \
        --instrument 'ТР-403 0001' read.bin.partial read.bin >/dev/null
    wine "$windows/cli/veltra-cli.exe" --history windows.sqlite history sync \
        --team "$(conninfo windowsteam "$windowsPass")" >/dev/null
)
for what in records sessions stats; do
    "$linux/cli/veltra-cli" history "$what" --team "$(conninfo linuxteam "$linuxPass")" \
        >"$team/$what-linux-sent.out"
    "$linux/cli/veltra-cli" history "$what" --team "$(conninfo windowsteam "$linuxPass")" \
        >"$team/$what-windows-sent.out"
    wine "$windows/cli/veltra-cli.exe" history "$what" \
        --team "$(conninfo windowsteam "$windowsPass")" | tr -d '\r' >"$team/$what-windows-read.out"
    if ! cmp -s "$team/$what-linux-sent.out" "$team/$what-windows-sent.out" ||
        ! cmp -s "$team/$what-linux-sent.out" "$team/$what-windows-read.out" ||
        [ ! -s "$team/$what-linux-sent.out" ]; then
        echo "windows-test: history $what of the team database differs between the programs" \
            "(see $team)" >&2
        exit 1
    fi
done
stopServer
echo "Windows: veltra-cli.exe sent to PostgreSQL on 127.0.0.1 what veltra-cli sent, and read it" \
    "back the same: history records, sessions and stats byte for byte"

# 6. The measurement report: veltra-cli.exe makes of the same history the report veltra-cli
# makes, as pdftotext reads them (the line of the time of making aside; the runs of blanks
# between columns as one, as the two systems' font engines place a column a character apart).
(
    cd "$team"
    "$linux/cli/veltra-cli" --history linux.sqlite history report --pdf linux.pdf >/dev/null 2>&1
    wine "$windows/cli/veltra-cli.exe" --history linux.sqlite history report --pdf windows.pdf \
        >/dev/null
)
for platform in linux windows; do
    pdftotext -layout "$team/$platform.pdf" - | grep -v -e 'Составлен' | tr -s ' ' \
        >"$team/$platform-report.txt"
done
if ! cmp -s "$team/linux-report.txt" "$team/windows-report.txt" ||
    [ ! -s "$team/linux-report.txt" ]; then
    diff "$team/linux-report.txt" "$team/windows-report.txt" | head -20 >&2 || true
    echo "windows-test: the reports of veltra-cli.exe and veltra-cli read differently" >&2
    exit 1
fi
echo "Windows: veltra-cli.exe's measurement report reads as veltra-cli's" \
    "($(grep -c . "$team/linux-report.txt") lines of text)"
