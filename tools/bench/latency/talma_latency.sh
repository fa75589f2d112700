#!/usr/bin/env bash
# Typing latency as the user feels it: a key typed through XTEST into the
# terminal's window under Xvfb, to the echoed glyph on its pixels (XShm reads
# until the window changes; bin/keylat). The host is an echoing pty (cat
# behind inetutils telnetd, or an sshd's forced command), which first asks
# for a steady cursor so that no caret blink is taken for an echo. Sides, in
# one run: talma with the xterm-class module over telnet and over SSH, talma
# with the VT100 module over telnet, and xterm running telnet; KEYS keys each
# (40), median and 95th percentile in milliseconds.
#
# Variables: KEYS (40), ROUNDS (1), BUILD_DIR.
set -uo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
src=${DISPLAY_BENCH_SOURCE:-$here/../display}
build=${BUILD_DIR:-$(cd "$here/.." && pwd)}
EMULATION=xterm.so
. "$src/display_bench_lib.sh"
KEYS=${KEYS:-40}
ROUNDS=${ROUNDS:-1}

bench_need "latency bench" telnet socat Xvfb xdpyinfo python3 ss /usr/sbin/telnetd "$build/bin/keylat"
bench_begin "latency bench" talma-latency home
chmod 755 "$T"

printf '#!/bin/sh\nprintf "\\033[2 q"\nexec cat\n' >"$T/srv/echo.sh"
chmod 755 "$T/srv/echo.sh"
tport=
for _ in 1 2 3 4 5; do
  p=$(python3 "$src/telnet_path.py" freeport)
  socat TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr,fork \
    EXEC:"/usr/sbin/telnetd -h -E $T/srv/echo.sh",nofork 2>>"$T/srv/socat.log" &
  bench_listening $! "$p" && { tport=$p; break; }
done
[ -n "$tport" ] || { say "latency bench: the telnet listener did not start"; exit 1; }

# An sshd whose forced command is the same echoing host, when installed.
sport=
if [ -x /usr/sbin/sshd ] && command -v ssh-keygen >/dev/null; then
  mkdir -p "$T/home/.ssh" && chmod 700 "$T/home/.ssh"
  ssh-keygen -q -t ed25519 -N '' -f "$T/srv/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -f "$T/home/.ssh/id_ed25519"
  cp "$T/home/.ssh/id_ed25519.pub" "$T/srv/authorized_keys"
  [ "$(id -u)" = 0 ] && mkdir -p /run/sshd && chmod 755 /run/sshd
  for _ in 1 2 3 4 5; do
    p=$(python3 "$src/telnet_path.py" freeport)
    cat >"$T/srv/sshd.conf" <<CONF
ListenAddress 127.0.0.1
Port $p
HostKey $T/srv/host_ed25519
PidFile $T/srv/sshd.pid
AuthorizedKeysFile $T/srv/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
PrintLastLog no
UseDNS no
ForceCommand $T/srv/echo.sh
CONF
    /usr/sbin/sshd -D -e -f "$T/srv/sshd.conf" 2>>"$T/srv/sshd.log" &
    bench_listening $! "$p" && { sport=$p; break; }
  done
  [ -n "$sport" ] && printf '[127.0.0.1]:%s %s\n' "$sport" "$(cut -d' ' -f1,2 "$T/srv/host_ed25519.pub")" >"$T/home/.ssh/known_hosts"
fi

bench_xvfb "latency bench" 191 240

# settings MODULE: talma's profile for the next side.
settings() {
  printf '[Terminal]\nShowSitelist=0\nTerminateOnDisconnect=1\nScreenWidth=80\nScreenHeight=24\nEmulation=%s\nDLLDirectory=%s\nNewSiteCharacterSet=UTF-8\n' \
    "$1" "$build/bin" >"$TALMA_HOME/TALMA.INI"
}

# measure SIDE: starts the side's terminal, types the keys, stops it.
measure() {
  local side=$1 pid
  case $side in
    talma-xterm) settings xterm.so; (cd "$T/run" && exec "$talma" 127.0.0.1 "$tport") >/dev/null 2>&1 & pid=$! ;;
    talma-vt100) settings vt100.so; (cd "$T/run" && exec "$talma" 127.0.0.1 "$tport") >/dev/null 2>&1 & pid=$! ;;
    talma-ssh) settings xterm.so; (cd "$T/run" && HOME=$T/home SSH_AUTH_SOCK= exec "$talma" -ssh "$(id -un)@127.0.0.1:$sport") >/dev/null 2>&1 & pid=$! ;;
    xterm) (cd "$T/run" && LC_ALL=C.UTF-8 exec xterm -u8 -geometry 80x24 -e telnet -8 127.0.0.1 "$tport") >/dev/null 2>&1 & pid=$! ;;
  esac
  "$build/bin/keylat" "$pid" "$KEYS" >"$T/lat-$side.$r" 2>"$T/lat-$side.err" || say "$side: $(tail -1 "$T/lat-$side.err")"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  cat "$T/lat-$side.$r" >>"$T/lat-$side"
}

sides=(talma-xterm talma-vt100)
[ -n "$sport" ] && sides+=(talma-ssh)
command -v xterm >/dev/null && sides+=(xterm)
for r in $(seq "$ROUNDS"); do
  for side in "${sides[@]}"; do measure "$side"; done
done

[ -z "${KEEP_LAT:-}" ] || cp "$T"/lat-* "$KEEP_LAT"/
python3 - "$T" "${sides[*]}" <<'PY'
import os, statistics, sys
t, sides = sys.argv[1], sys.argv[2].split()
print("\n%-12s %6s %10s %10s" % ("side", "keys", "median ms", "p95 ms"))
med = {}
for s in sides:
    path = os.path.join(t, "lat-" + s)
    v = sorted(float(x) for x in open(path).read().split()) if os.path.exists(path) else []
    if not v:
        print("%-12s %6d %10s %10s" % (s, 0, "-", "-"))
        continue
    med[s] = statistics.median(v)
    p95 = v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]
    print("%-12s %6d %10.2f %10.2f" % (s, len(v), med[s], p95))
if "xterm" in med:
    for s in med:
        if s != "xterm":
            print("%s / xterm (median): %.2f" % (s, med[s] / med["xterm"]))
PY
