#!/usr/bin/env bash
# End-to-end display rate of the built talma over SSH, beside xterm running
# the OpenSSH client on the same server, in one run (only ratios measured
# together mean anything on a shared machine). One sshd on 127.0.0.1 per
# input, with its own host key and configuration, runs a forced command that
# cats the input to the session's terminal and ends; both clients log in as
# the current user with a key made for the run. Each run is the wall time
# from starting the client in an 80x24 window under Xvfb until it exits on
# the session's end; a run counts only when the forced command reports that
# the whole input was written. The sides take turns in a rotating order.
#
# Variables: SIZE_MB (20), ROUNDS (3), INPUTS ("plain sgr cup"), TIMEOUT (s per
# run, 300), BUILD_DIR (the build folder holding bin/talma and bin/vt100.so).
set -uo pipefail
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
display_src=${DISPLAY_BENCH_SOURCE:-$here/../display}
build=${BUILD_DIR:-$(cd "$here/.." && pwd)}
SIZE_MB=${SIZE_MB:-20}
ROUNDS=${ROUNDS:-3}
INPUTS=${INPUTS:-"plain sgr cup"}
TIMEOUT=${TIMEOUT:-300}
say() { printf '%s\n' "$*" >&2; }

missing=
for tool in xterm ssh ssh-keygen Xvfb xdpyinfo python3 ss; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/sbin/sshd ] || missing="$missing sshd"
if [ -n "$missing" ]; then say "ssh display bench skipped: not installed:$missing (./dev setup)"; exit 0; fi
talma=$build/bin/talma
module=$build/bin/vt100.so
[ -x "$talma" ] && [ -f "$module" ] || { say "ssh display bench: no $talma or $module"; exit 1; }

T=$(mktemp -d /tmp/talma-ssh-display.XXXXXX)
chmod 755 "$T"
listeners=(); xvfb=
cleanup() {
  local p
  for p in "${listeners[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$T/talma" "$T/run" "$T/srv" "$T/home/.ssh"
chmod 700 "$T/home/.ssh"
export TALMA_HOME=$T/talma
printf '[Terminal]\nShowSitelist=0\nTerminateOnDisconnect=1\nScreenWidth=80\nScreenHeight=24\nEmulation=vt100.so\nDLLDirectory=%s\n' \
  "$build/bin" >"$TALMA_HOME/TALMA.INI"

python3 "$display_src/gen_inputs.py" "$T/corpus" "$SIZE_MB" || exit 1

ssh-keygen -q -t ed25519 -N '' -f "$T/srv/host_ed25519" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$T/home/.ssh/id_ed25519" || exit 1
cp "$T/home/.ssh/id_ed25519.pub" "$T/srv/authorized_keys"
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd && chmod 755 /run/sshd
user=$(id -un)

declare -A port=()
for n in $INPUTS; do
  printf '#!/bin/sh\nrm -f %s\ncat %s\nst=$?\nprintf "%%s ok\\n" "$st" >%s\n' \
    "$T/srv/status-$n" "$T/corpus/$n.txt" "$T/srv/status-$n" >"$T/srv/serve-$n.sh"
  chmod 755 "$T/srv/serve-$n.sh"
  for _ in 1 2 3 4 5; do
    p=$(python3 "$display_src/telnet_path.py" freeport)
    cat >"$T/srv/sshd-$n.conf" <<CONF
ListenAddress 127.0.0.1
Port $p
HostKey $T/srv/host_ed25519
PidFile $T/srv/sshd-$n.pid
AuthorizedKeysFile $T/srv/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
PrintLastLog no
UseDNS no
ForceCommand $T/srv/serve-$n.sh
CONF
    /usr/sbin/sshd -D -e -f "$T/srv/sshd-$n.conf" 2>>"$T/srv/sshd-$n.log" &
    sp=$!
    for _ in $(seq 50); do [ -n "$(ss -Hltn "( sport = :$p )" 2>/dev/null)" ] && break; sleep 0.05; done
    if kill -0 $sp 2>/dev/null && [ -n "$(ss -Hltn "( sport = :$p )" 2>/dev/null)" ]; then
      listeners+=($sp); port[$n]=$p; break
    fi
    kill $sp 2>/dev/null; wait $sp 2>/dev/null
  done
  [ -n "${port[$n]:-}" ] || { say "ssh display bench: sshd for $n did not start"; exit 1; }
  printf '[127.0.0.1]:%s %s\n' "$p" "$(cut -d' ' -f1,2 "$T/srv/host_ed25519.pub")" >>"$T/home/.ssh/known_hosts"
done

for d in $(seq 141 190); do [ -e /tmp/.X$d-lock ] || break; done
Xvfb :$d -screen 0 1280x1024x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$d
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { say "ssh display bench: Xvfb did not start"; exit 1; }

results=$T/results.tsv; : >"$results"
# run SIDE INPUT: one timed run, a line "input side seconds ok" in $results.
run() {
  local side=$1 n=$2 p=${port[$2]} t0 t1 ok=1 secs st
  rm -f "$T/srv/status-$n"
  t0=$EPOCHREALTIME
  case $side in
    talma) (cd "$T/run" && HOME=$T/home SSH_AUTH_SOCK= exec timeout -k 5 "$TIMEOUT" \
              "$talma" -ssh "$user@127.0.0.1:$p") >/dev/null 2>&1 ;;
    xterm) (cd "$T/run" && HOME=$T/home SSH_AUTH_SOCK= exec timeout -k 5 "$TIMEOUT" \
              xterm -geometry 80x24 -e ssh -tt -F /dev/null -i "$T/home/.ssh/id_ed25519" \
              -o UserKnownHostsFile="$T/home/.ssh/known_hosts" -o StrictHostKeyChecking=yes \
              -o BatchMode=yes -p "$p" "$user@127.0.0.1") >/dev/null 2>&1 ;;
  esac
  [ $? = 0 ] || ok=0
  t1=$EPOCHREALTIME
  secs=$(python3 -c "print('%.3f' % ($t1 - $t0))")
  for _ in $(seq 40); do [ -s "$T/srv/status-$n" ] && break; sleep 0.05; done
  st=$(cat "$T/srv/status-$n" 2>/dev/null)
  case "$st" in "0 ok"*) ;; *) ok=0 ;; esac
  printf '%s\t%s\t%s\t%s\n' "$n" "$side" "$secs" "$ok" >>"$results"
  say "$(printf '%-5s %-6s %8.3f s %s' "$n" "$side" "$secs" "$([ $ok = 1 ] || echo "FAILED (server: ${st:-none})")")"
}

sides=(talma xterm)
for r in $(seq "$ROUNDS"); do
  for n in $INPUTS; do
    if [ $((r % 2)) = 1 ]; then order=(talma xterm); else order=(xterm talma); fi
    for side in "${order[@]}"; do run "$side" "$n"; done
  done
done

python3 - "$results" "$T/corpus" <<'PY'
import os, statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()]
print("\n%-6s %12s %12s %14s" % ("input", "talma MB/s", "xterm MB/s", "talma/xterm"))
for n in dict.fromkeys(r[0] for r in rows):
    size = os.path.getsize(os.path.join(sys.argv[2], n + ".txt")) / 1e6
    rate = {}
    for side in ("talma", "xterm"):
        s = [float(r[2]) for r in rows if r[0] == n and r[1] == side and r[3].strip() == "1"]
        rate[side] = size / statistics.median(s) if s else 0.0
    ratio = "%.2f" % (rate["talma"] / rate["xterm"]) if rate["xterm"] else "-"
    print("%-6s %12.1f %12.1f %14s" % (n, rate["talma"], rate["xterm"], ratio))
failed = sum(1 for r in rows if r[3].strip() != "1")
if failed:
    print("%d run(s) failed and are left out" % failed)
PY
