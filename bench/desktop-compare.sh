#!/usr/bin/env bash
# The whole program on a desktop with a real sound server, side by side with other players.
#
# A private desktop: Xvfb, a session bus, a PulseAudio server with one null sink, and a loopback
# Icecast station fed by ffmpeg with generated music (its spectrum changes all the time, so a spectrum
# display has new bars every frame; SIGNAL=tone streams a steady sine instead). Every player plays
# that one stream. On it, in interleaved rounds (the order rotates each round):
#   kavrilune         the program, window shown, started with /play
#   kavrilune-hidden  the same started with /hidden /play
#   audacious         Audacious, Qt interface
#   mpv               mpv --no-video
#   ffmpeg            ffmpeg -re reading the stream into its null muxer (no sound server)
# For each it prints: CPU seconds of its process tree over ROUND_SECONDS of playing, what the sound
# server and the X server spent in the same span, RSS/PSS/USS and Anonymous (/proc/PID/smaps_rollup)
# MEMORY_AT seconds after the start, the time from exec to its first sound, the stream's buffer latency
# as the server reports it, and the load average of the round. Then, in short runs of their own, each
# player started afresh (the order rotates every run; the station's answer to a new listener varies by
# a tenth of a second, more than a player's own part):
#   first sound  exec to the first 10 ms above silence at the null sink's monitor, FIRST_RUNS times
#   window       exec to the first map of a top-level window of the player larger than 50 px, with
#                nothing to play, STARTUP_RUNS times (the programs with a window)
#   hand-over    a running window (nothing playing) told "/reuse /play" by a new start: that start's
#                exec to the first sound, HANDOVER_RUNS times (the program and its baseline)
# Both moments are taken by bench/StartWatch.cpp (kavrilune_start_watch), which starts the player
# itself: the map from the X server's MapNotify, the sound from a recording of the monitor that runs
# steadily before the exec. Medians, ranges, the ratios to each peer and the load averages close the
# report.
#
#     bench/desktop-compare.sh [BUILD_DIR]
#     ROUND_SECONDS=60 ROUNDS=3 MEMORY_AT=30 STARTUP_RUNS=10 FIRST_RUNS=8 HANDOVER_RUNS=8 FORMAT=mp3
#     KBPS=128 SIGNAL=music by default
#     PLAYERS="kavrilune kavrilune-hidden audacious mpv ffmpeg"; PROGRAM_ENV="NAME=value ..." is
#     added to the program's environment (to try a setting without a rebuild). BASELINE=FOLDER, a
#     staged program folder of another build (a copy of build/Kavrilune), adds "baseline" and
#     "baseline-hidden" to the rounds: before and after a change, measured side by side. ROUNDS=0 leaves
#     the rounds out (the timings only).
#
# The peers (audacious, mpv, pulseaudio, pulseaudio-utils) are installed here when missing; nothing
# else needs them. Needs root or sudo for that; everything else runs as the calling user.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${ROUND_SECONDS:-60}
rounds=${ROUNDS:-3}
memory_at=${MEMORY_AT:-30}
startup_runs=${STARTUP_RUNS:-10}
first_runs=${FIRST_RUNS:-8}
handover_runs=${HANDOVER_RUNS:-8}
format=${FORMAT:-mp3}
kbps=${KBPS:-128}
signal=${SIGNAL:-music}
players=${PLAYERS:-kavrilune kavrilune-hidden audacious mpv ffmpeg}
baseline=${BASELINE:-}
[ -z "$baseline" ] || players="$players baseline baseline-hidden"
warmup=5
feed="$build/bench/kavrilune_icecast_feed"
watch="$build/bench/kavrilune_start_watch"
staged="$build/Kavrilune"
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=bench/private-desktop.sh
. "$here/private-desktop.sh"
install_peers audacious mpv pulseaudio pactl -- audacious mpv pulseaudio pulseaudio-utils
for tool in "$feed" "$watch" "$staged/kavrilune" "$(command -v Xvfb)" "$(command -v dbus-daemon)" \
  "$(command -v ffmpeg)" "$(command -v python3)"; do
  [ -x "$tool" ] || { echo "missing $tool (build the project with tests and benchmarks)" >&2; exit 1; }
done

private_home

# Xvfb picks a free display and tells its number.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
read -r -t 20 -u "$display_fd" display_number || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number"
exec {display_fd}>&-

start_session_bus
start_pulse

"$feed" "$format" "$kbps" "$signal" >"$work/feed.out" 2>"$work/feed.err" &
pids+=("$!")
for _ in $(seq 200); do [ -s "$work/feed.out" ] && break; sleep 0.1; done
url=$(head -n1 "$work/feed.out")
[ -n "$url" ] || { echo "the Icecast feed did not start" >&2; cat "$work/feed.err" >&2; exit 1; }
# A station on the air holds a few seconds of its stream for the listener who connects; so that the
# first player of the first round does not wait for a new mount to fill, the rounds begin after that.
sleep 5

# The program's folder: a portable copy of the staged one, the loopback station as the current one.
program="$work/Kavrilune"
cp -a "$staged" "$program"
write_settings() { # folder
  cat >"$1/Kavrilune.xml" <<EOF
<?xml version="1.0"?><XMLConfigSettings><General><Check_updates>0</Check_updates><Autoplay>0</Autoplay><Station_URL>$url</Station_URL><Station_Name>Bench</Station_Name></General></XMLConfigSettings>
EOF
}
write_settings "$program"
if [ -n "$baseline" ]; then
  cp -a "$baseline" "$work/Baseline"
  write_settings "$work/Baseline"
fi
export KAVRILUNE_WEB_HOST="http://127.0.0.1:9" KAVRILUNE_COUNTER_HOST="http://127.0.0.1:9"
export KAVRILUNE_IMAGE_HOST="http://127.0.0.1:9"
program_env=()
for setting in ${PROGRAM_ENV:-}; do program_env+=("$setting"); done

# Audacious: the Qt interface, its visualiser shown, the null sink through PulseAudio.
mkdir -p "$XDG_CONFIG_HOME/audacious"
cat >"$XDG_CONFIG_HOME/audacious/config" <<EOF
[audacious]
output_plugin=pulse_audio
show_interface=TRUE

[audqt]
theme=
EOF

# The CPU ticks of a process and its descendants.
tree_ticks() {
  python3 - "$1" <<'EOF'
import os, sys
root = int(sys.argv[1])
children, ticks = {}, {}
for name in os.listdir('/proc'):
    if not name.isdigit():
        continue
    try:
        with open(f'/proc/{name}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        continue
    pid = int(name)
    children.setdefault(int(fields[1]), []).append(pid)
    ticks[pid] = int(fields[11]) + int(fields[12])
total, todo = 0, [root]
while todo:
    pid = todo.pop()
    total += ticks.get(pid, 0)
    todo += children.get(pid, [])
print(total)
EOF
}
ticks_per_second=$(getconf CLK_TCK)
seconds_of() { python3 -c "print(f'{($2 - $1) / $ticks_per_second:.2f}')"; }

# RSS PSS USS Anonymous in MiB.
memory_of() {
  python3 - "$1" <<'EOF'
import sys
values = {}
try:
    with open(f'/proc/{sys.argv[1]}/smaps_rollup') as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                values[parts[0].rstrip(':')] = int(parts[1])
except OSError:
    pass
uss = values.get('Private_Clean', 0) + values.get('Private_Dirty', 0)
print(' '.join(f'{v / 1024:.1f}' for v in (values.get('Rss', 0), values.get('Pss', 0), uss, values.get('Anonymous', 0))))
EOF
}

# The buffer latency PulseAudio reports for the player's stream, in ms ("-" without a stream).
stream_latency_ms() {
  pactl list sink-inputs 2>/dev/null | awk '/Buffer Latency:/ { printf "%.0f\n", $3 / 1000; exit }' | grep . || echo -
}

# Starts a player through the watcher (mode window or sound; "none" starts it directly), with nothing
# to play when startup is given. Sets watch_pid (the watcher, which stays the player's parent) and
# player_pid; the watcher writes the elapsed time to $work/watch.out once seen.
launch() { # mode player [startup]
  local mode=$1 player=$2 startup=${3:-}
  local folder=. command=()
  case "$player" in
    kavrilune | kavrilune-hidden | baseline | baseline-hidden)
      folder=$program
      case "$player" in baseline*) folder=$work/Baseline ;; esac
      [ ${#program_env[@]} -eq 0 ] || command=(env "${program_env[@]}")
      command+=(./kavrilune)
      case "$player" in *-hidden) command+=(/hidden) ;; esac
      [ -n "$startup" ] || command+=(/play)
      ;;
    audacious)
      command=(audacious --qt)
      [ -n "$startup" ] || command+=("$url")
      ;;
    mpv) command=(mpv --no-config --no-video --ao=pulse --really-quiet "$url") ;;
    ffmpeg) command=(ffmpeg -nostdin -loglevel error -re -i "$url" -f null -) ;;
  esac
  : >"$work/watch.out"
  if [ "$mode" = none ]; then
    (cd "$folder" && exec "${command[@]}") >"$work/player.log" 2>&1 &
    watch_pid=$!
    player_pid=$watch_pid
    return
  fi
  "$watch" "$mode" --dir "$folder" -- "${command[@]}" >"$work/watch.out" 2>"$work/player.log" &
  watch_pid=$!
  player_pid=
  for _ in $(seq 100); do
    player_pid=$(sed -n 's/^pid //p' "$work/watch.out")
    [ -z "$player_pid" ] || break
    sleep 0.05
  done
}

# The seconds the watcher saw (waiting up to its time-out of 10 s), or "-".
seen() {
  for _ in $(seq 240); do
    [ "$(wc -l <"$work/watch.out")" -lt 2 ] || break
    sleep 0.05
  done
  sed -n 2p "$work/watch.out" | grep . || echo -
}

stop_player() {
  kill -TERM "$watch_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$watch_pid" 2>/dev/null || break; sleep 0.1; done
  [ -z "$player_pid" ] || kill -KILL "$player_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  # Audacious keeps its playlist; each start begins from an empty one.
  rm -rf "$XDG_CONFIG_HOME/audacious/playlists" "$XDG_CONFIG_HOME/audacious/playlist-state"
  sleep 1
}

load1() { cut -d' ' -f1 /proc/loadavg; }

results="$work/results"
: >"$results"
echo "stream: $url ($format ${kbps} kbit/s, $signal); rounds of ${seconds} s; display $DISPLAY"
printf '%-17s %5s %7s %7s %7s %6s %6s %6s %6s %7s %7s %6s\n' player round cpu_s pulse_s xorg_s \
  rss pss uss anon first_s buf_ms load1
for ((round = 1; round <= rounds; round++)); do
  read -r -a list <<<"$players"
  shift_by=$(((round - 1) % ${#list[@]}))
  order="${list[*]:shift_by} ${list[*]:0:shift_by}"
  for player in $order; do
    [ -n "$player" ] || continue
    if [ "$player" = ffmpeg ]; then launch none "$player"; else launch sound "$player"; fi
    sleep "$warmup"
    cpu0=$(tree_ticks "$player_pid"); pulse0=$(tree_ticks "$pulse_pid"); x0=$(tree_ticks "$xvfb_pid")
    memory="- - - -"
    latency=-
    slept=0
    if [ "$memory_at" -gt "$warmup" ] && [ "$memory_at" -lt $((warmup + seconds)) ]; then
      sleep $((memory_at - warmup))
      slept=$((memory_at - warmup))
      memory=$(memory_of "$player_pid")
      latency=$(stream_latency_ms)
    fi
    sleep $((seconds - slept))
    cpu1=$(tree_ticks "$player_pid"); pulse1=$(tree_ticks "$pulse_pid"); x1=$(tree_ticks "$xvfb_pid")
    [ "$memory" != "- - - -" ] || { memory=$(memory_of "$player_pid"); latency=$(stream_latency_ms); }
    load=$(load1)
    first=-
    [ "$player" = ffmpeg ] || first=$(seen)
    stop_player
    line=$(printf '%-17s %5s %7s %7s %7s %6s %6s %6s %6s %7s %7s %6s' "$player" "$round" \
      "$(seconds_of "$cpu0" "$cpu1")" "$(seconds_of "$pulse0" "$pulse1")" "$(seconds_of "$x0" "$x1")" \
      $memory "$first" "$latency" "$load")
    echo "$line"
    echo "$line" >>"$results"
  done
done

# The timings, in runs of their own; each run takes the players in another order.
rotated() { # run player...
  local run=$1
  shift
  local list=("$@")
  local shift_by=$(((run - 1) % ${#list[@]}))
  echo "${list[*]:shift_by} ${list[*]:0:shift_by}"
}
among() { case " $players " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

firsts="$work/firsts"
: >"$firsts"
sounding=()
for player in $players; do [ "$player" = ffmpeg ] || sounding+=("$player"); done
for ((run = 1; run <= first_runs && ${#sounding[@]} > 0; run++)); do
  for player in $(rotated "$run" "${sounding[@]}"); do
    launch sound "$player"
    echo "$player $(seen) $(load1)" >>"$firsts"
    stop_player
  done
done

startup="$work/startup"
: >"$startup"
windowed=()
for player in kavrilune baseline audacious; do among "$player" && windowed+=("$player"); done
for ((run = 1; run <= startup_runs && ${#windowed[@]} > 0; run++)); do
  for player in $(rotated "$run" "${windowed[@]}"); do
    launch window "$player" startup
    echo "$player $(seen) $(load1)" >>"$startup"
    stop_player
  done
done

# A running window, nothing playing, told by a new start to play: that start's exec to the sound.
handovers="$work/handovers"
: >"$handovers"
programs=()
for player in kavrilune baseline; do among "$player" && programs+=("$player"); done
for ((run = 1; run <= handover_runs && ${#programs[@]} > 0; run++)); do
  for player in $(rotated "$run" "${programs[@]}"); do
    folder=$program
    [ "$player" = kavrilune ] || folder=$work/Baseline
    launch window "$player" startup
    running_watch=$watch_pid
    running_pid=$player_pid
    [ "$(seen)" != - ] && sleep 1
    reuse=(./kavrilune /reuse /play)
    [ ${#program_env[@]} -eq 0 ] || reuse=(env "${program_env[@]}" "${reuse[@]}")
    "$watch" sound --dir "$folder" -- "${reuse[@]}" >"$work/watch.out" 2>>"$work/player.log"
    echo "$player $(sed -n 2p "$work/watch.out" | grep . || echo -) $(load1)" >>"$handovers"
    watch_pid=$running_watch
    player_pid=$running_pid
    stop_player
  done
done

python3 - "$results" "$startup" "$firsts" "$handovers" <<'EOF'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
names = ['cpu_s', 'pulse_s', 'xorg_s', 'rss', 'pss', 'uss', 'anon', 'first_s', 'buf_ms']
def num(v):
    try:
        return float(v)
    except ValueError:
        return None
by = {}
for r in rows:
    by.setdefault(r[0], []).append(r)
def med(player, i):
    vals = [num(r[i]) for r in by.get(player, []) if num(r[i]) is not None]
    return statistics.median(vals) if vals else None
print('\nmedians (player, player+pulse, player+pulse+X in CPU-s; memory in MiB; first sound in s)')
print(f"{'player':17} {'cpu':>6} {'+pulse':>7} {'+X':>6} {'rss':>6} {'pss':>6} {'uss':>6} {'anon':>6} {'first':>6} {'buf_ms':>6}")
for p, rs in by.items():
    c, s, x = med(p, 2), med(p, 3), med(p, 4)
    cells = [c, None if c is None or s is None else c + s, None if c is None or s is None or x is None else c + s + x]
    cells += [med(p, i) for i in range(5, 11)]
    print(f"{p:17} " + ' '.join(f"{v:6.2f}" if v is not None else f"{'-':>6}" for v in cells))
# Ratios to Audacious within each round, so that a busy round weighs on both sides.
if 'audacious' in by:
    print('\nratios to Audacious in the same round (median over rounds); load = 1-min load average')
    print(f"{'player':17} {'cpu':>6} {'+pulse':>7} {'+pulse+X':>8} {'anon':>6} {'first':>6} {'loads'}")
    base = {r[1]: r for r in by['audacious']}
    for p, rs in by.items():
        if p == 'audacious':
            continue
        ratios = {k: [] for k in ('cpu', 'sys', 'all', 'anon', 'first')}
        loads = []
        for r in rs:
            b = base.get(r[1])
            if not b:
                continue
            loads.append(r[11])
            def ratio(key, mine, theirs):
                if mine is not None and theirs:
                    ratios[key].append(mine / theirs)
            c, s, x = num(r[2]), num(r[3]), num(r[4])
            bc, bs, bx = num(b[2]), num(b[3]), num(b[4])
            ratio('cpu', c, bc)
            ratio('sys', c + s, bc + bs)
            ratio('all', c + s + x, bc + bs + bx)
            ratio('anon', num(r[8]), num(b[8]))
            ratio('first', num(r[9]), num(b[9]))
        cells = [statistics.median(ratios[k]) if ratios[k] else None for k in ('cpu', 'sys', 'all', 'anon', 'first')]
        print(f"{p:17} " + ' '.join(f"{v:6.2f}" if v is not None else f"{'-':>6}" for v in cells[:2])
              + (f" {cells[2]:8.2f}" if cells[2] is not None else f" {'-':>8}")
              + ' '.join(f" {v:6.2f}" if v is not None else f" {'-':>6}" for v in cells[3:]) + '  ' + ','.join(loads))
def series(path, title, peers):
    times = {}
    for l in open(path):
        p, t, load = l.split()
        if num(t) is not None:
            times.setdefault(p, []).append((num(t), load))
    if not times:
        return
    print(f'\n{title}: median [min-max] (loads)')
    medians = {p: statistics.median(t for t, _ in v) for p, v in times.items()}
    for p, v in times.items():
        ts = [t for t, _ in v]
        print(f"{p:17} {medians[p]:.3f} [{min(ts):.3f}-{max(ts):.3f}]  ({','.join(l for _, l in v)})")
    for peer in peers:
        if peer in medians:
            for p in medians:
                if p not in peers:
                    print(f"ratio {p}/{peer}: {medians[p] / medians[peer]:.2f}")
series(sys.argv[3], 'exec to first sound, in runs of their own (s)', ['mpv', 'audacious'])
series(sys.argv[2], 'exec to window mapped, nothing to play (s)', ['audacious'])
series(sys.argv[4], 'a running window told "/reuse /play": exec of that start to the first sound (s)', [])
EOF
