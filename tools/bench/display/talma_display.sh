#!/usr/bin/env bash
# End-to-end display rate of the built talma against inetutils telnetd (behind
# socat, 127.0.0.1 only), beside xterm running inetutils telnet on the same
# path and a raw telnet client (the path's own ceiling), in one run: the machine
# is shared, only ratios measured together mean anything. Each run is the wall
# time from starting the client in an 80x24 window under Xvfb until it exits
# on the host's close; a run counts only when the server's wrapper reports
# that telnetd wrote the whole input to the socket. The sides take turns in an
# order that rotates every round.
#
# Variables: SIZE_MB (20), ROUNDS (3), INPUTS ("plain sgr cup"; "utf8" adds
# UTF-8 text; "alt scroll fscroll urand tiny" the alternate-screen, scrolling
# and random-Unicode workloads and a 12-byte session), SIDES (the anchors:
# "urxvt st xterm", those installed take part), TIMEOUT (s per run, 300), BUILD_DIR (the build folder holding
# bin/talma and the modules), EMULATION (vt100.so) and CHARSET (the site's, as
# the Options dialog names them): for the UTF-8 input
#   EMULATION=xterm.so CHARSET=UTF-8 INPUTS=utf8 ./dev bench talma_display
# xterm then runs in UTF-8 mode and telnet with an 8-bit path.
set -uo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
src=${DISPLAY_BENCH_SOURCE:-$here}
build=${BUILD_DIR:-$(cd "$here/.." && pwd)}
. "$src/display_bench_lib.sh"

bench_need "display bench" telnet socat Xvfb xdpyinfo python3 ss /usr/sbin/telnetd
bench_begin "display bench" talma-display home

INPUTS="$INPUTS" python3 "$src/gen_inputs.py" "$T/corpus" "$SIZE_MB" || exit 1

declare -A port=()
for n in $INPUTS; do
  python3 "$src/telnet_path.py" wrapper "$T/srv/serve-$n.sh" "$n" "$T/corpus/$n.txt" "$T/srv/status-$n" || exit 1
  for _ in 1 2 3 4 5; do
    p=$(python3 "$src/telnet_path.py" freeport)
    socat TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr,fork \
      EXEC:"/usr/sbin/telnetd -h -E $T/srv/serve-$n.sh",nofork 2>>"$T/srv/socat-$n.log" &
    sp=$!
    bench_listening $sp "$p" && { port[$n]=$p; break; }
  done
  [ -n "${port[$n]:-}" ] || { say "display bench: the listener for $n did not start"; exit 1; }
done

bench_xvfb "display bench" 91 140

# run SIDE INPUT: one timed run, a line "input side seconds ok" in $results.
# An input is sent 8-bit (telnet -8, the terminals in UTF-8) for a UTF-8 site
# and for the inputs that hold UTF-8 text.
run() {
  local side=$1 n=$2 p=${port[$2]} t0 t1 ok=1 u8=0
  case "$n:$CHARSET" in utf8:*|urand:*|*:UTF-8) u8=1 ;; esac
  rm -f "$T/srv/status-$n"
  t0=$EPOCHREALTIME
  case $side in
    talma) (cd "$T/run" && exec timeout -k 5 "$TIMEOUT" "$talma" 127.0.0.1 "$p") >/dev/null 2>&1 ;;
    xterm) if [ $u8 = 1 ]; then
             (cd "$T/run" && LC_ALL=C.UTF-8 exec timeout -k 5 "$TIMEOUT" xterm -u8 -geometry 80x24 -e telnet -8 127.0.0.1 "$p") >/dev/null 2>&1
           else
             (cd "$T/run" && exec timeout -k 5 "$TIMEOUT" xterm -geometry 80x24 -e telnet 127.0.0.1 "$p") >/dev/null 2>&1
           fi ;;
    urxvt) if [ $u8 = 1 ]; then
             (cd "$T/run" && LC_ALL=C.UTF-8 exec timeout -k 5 "$TIMEOUT" urxvt -geometry 80x24 -e telnet -8 127.0.0.1 "$p") >/dev/null 2>&1
           else
             (cd "$T/run" && exec timeout -k 5 "$TIMEOUT" urxvt -geometry 80x24 -e telnet 127.0.0.1 "$p") >/dev/null 2>&1
           fi ;;
    st)    if [ $u8 = 1 ]; then
             (cd "$T/run" && LC_ALL=C.UTF-8 exec timeout -k 5 "$TIMEOUT" st -g 80x24 -e telnet -8 127.0.0.1 "$p") >/dev/null 2>&1
           else
             (cd "$T/run" && exec timeout -k 5 "$TIMEOUT" st -g 80x24 -e telnet 127.0.0.1 "$p") >/dev/null 2>&1
           fi ;;
    raw) timeout -k 5 "$TIMEOUT" python3 "$src/telnet_path.py" sink "$p" "$n" "$T/corpus/$n.txt" >"$T/raw.json" 2>&1 ;;
  esac
  [ $? = 0 ] || ok=0
  t1=$EPOCHREALTIME
  [ "$side" != raw ] || grep -q '"ok": true' "$T/raw.json" || ok=0
  bench_record "$side" "$n" "$t0" "$t1" $ok '0 ok *'
}

# The sides that are installed take part; talma and the raw client always do.
sides=(talma)
for s in $SIDES; do
  case $s in talma|raw) ;; st) command -v st >/dev/null && sides+=(st) ;; *) command -v "$s" >/dev/null && sides+=("$s") ;; esac
done
sides+=(raw)
count=${#sides[@]}
for r in $(seq "$ROUNDS"); do
  for n in $INPUTS; do
    order=("${sides[@]:$(( (r - 1) % count ))}" "${sides[@]:0:$(( (r - 1) % count ))}")
    for side in "${order[@]}"; do run "$side" "$n"; done
  done
done

python3 - "$results" "$T/corpus" "${sides[*]}" <<'PY'
import os, statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()]
sides = sys.argv[3].split()
anchors = [s for s in sides if s != "talma"]
print()
print("%-8s" % "input" + "".join("%11s" % (s + " MB/s") for s in sides)
      + "".join("%12s" % ("talma/" + a) for a in anchors))
for n in dict.fromkeys(r[0] for r in rows):
    size = os.path.getsize(os.path.join(sys.argv[2], n + ".txt")) / 1e6
    rate, secs = {}, {}
    for side in sides:
        s = [float(r[2]) for r in rows if r[0] == n and r[1] == side and r[3].strip() == "1"]
        secs[side] = statistics.median(s) if s else 0.0
        rate[side] = size / secs[side] if s else 0.0
    # A session too short to measure a rate is compared by its time instead.
    if size < 0.001:
        print("%-8s" % n + "".join("%10.3fs" % secs[s] for s in sides)
              + "".join("%12s" % ("%.2f" % (secs[a] / secs["talma"]) if secs["talma"] else "-") for a in anchors))
        continue
    print("%-8s" % n + "".join("%11.1f" % rate[s] for s in sides)
          + "".join("%12s" % ("%.2f" % (rate["talma"] / rate[a]) if rate[a] else "-") for a in anchors))
print("ratios > 1: talma is faster (for tiny: the anchor's time over talma's)")
failed = sum(1 for r in rows if r[3].strip() != "1")
if failed:
    print("%d run(s) failed and are left out" % failed)
PY
