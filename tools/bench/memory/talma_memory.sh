#!/usr/bin/env bash
# Resident memory of the built talma in an 80x24 window under Xvfb: idle with
# no session, then after a host on 127.0.0.1 (socat) sent 0, 1,000, 2,000
# (the whole scroll-back) and 100,000 lines of 79 characters and closed. The
# figures are VmRSS and its anonymous part (the heap and the program's own
# data; the rest is the shared libraries' pages the process touched), read
# once the window has been still for two seconds; the cost of each 1,000
# lines of scroll-back is the anonymous growth from 0 to 2,000 lines, halved.
#
# Variables: LINES (the line counts, "0 1000 2000 100000"), BUILD_DIR (the
# build folder holding bin/talma), EMULATION
# (vt100.so).
set -uo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
src=${DISPLAY_BENCH_SOURCE:-$here/../display}
build=${BUILD_DIR:-$(cd "$here/.." && pwd)}
. "$src/display_bench_lib.sh"

bench_need "memory bench" socat Xvfb xdpyinfo python3 ss
bench_begin "memory bench" talma-memory home
# The window stays when the host closes, so it can be measured.
sed -i 's/^TerminateOnDisconnect=1/TerminateOnDisconnect=0/' "$TALMA_HOME/TALMA.INI"
bench_xvfb "memory bench" 141 190

# kib PID FIELD: a field of /proc/PID/status in KiB.
kib() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# measure LABEL [PORT]: starts talma (on PORT when given), waits until its
# resident size has kept still for two seconds, prints it, ends talma.
measure() {
  local label=$1 pid last= now same=0
  (cd "$T/run" && exec "$talma" ${2:+127.0.0.1 "$2"}) >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || { say "memory bench: talma ended ($label)"; return 1; }
    now=$(kib "$pid" VmRSS)
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$now
    [ "$same" -ge 10 ] && break
  done
  printf '%-22s %8s KiB  anonymous %8s KiB\n' "$label" "$(kib "$pid" VmRSS)" "$(kib "$pid" RssAnon)" | tee -a "$results"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  return 0
}

measure "idle"
for lines in ${LINES:-0 1000 2000 100000}; do
  python3 -c 'import sys; n = int(sys.argv[1]); sys.stdout.write("".join("%078d\r\n" % i for i in range(n)))' \
    "$lines" >"$T/srv/lines-$lines.txt"
  p=$(python3 "$src/telnet_path.py" freeport)
  socat TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr EXEC:"cat $T/srv/lines-$lines.txt" 2>>"$T/srv/socat.log" &
  sp=$!
  bench_listening $sp "$p" || { say "memory bench: no listener"; exit 1; }
  measure "$lines lines" "$p"
  kill "$sp" 2>/dev/null; wait "$sp" 2>/dev/null
done

python3 - "$results" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    label = " ".join(parts[:-5])
    rows[label] = (int(parts[-5]), int(parts[-2]))
if "0 lines" in rows and "2000 lines" in rows:
    per = (rows["2000 lines"][1] - rows["0 lines"][1]) / 2
    print("scroll-back: %.0f KiB per 1,000 lines (anonymous, 0 to 2,000 lines)" % per)
if "2000 lines" in rows and "100000 lines" in rows:
    print("100,000 lines beside 2,000: %+d KiB" % (rows["100000 lines"][0] - rows["2000 lines"][0]))
PY
