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
. "$display_src/display_bench_lib.sh"

bench_need "ssh display bench" xterm ssh ssh-keygen Xvfb xdpyinfo python3 ss /usr/sbin/sshd
bench_begin "ssh display bench" talma-ssh-display talma
chmod 755 "$T"
mkdir -p "$T/home/.ssh"
chmod 700 "$T/home/.ssh"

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
    bench_listening $sp "$p" && { port[$n]=$p; break; }
  done
  [ -n "${port[$n]:-}" ] || { say "ssh display bench: sshd for $n did not start"; exit 1; }
  printf '[127.0.0.1]:%s %s\n' "$p" "$(cut -d' ' -f1,2 "$T/srv/host_ed25519.pub")" >>"$T/home/.ssh/known_hosts"
done

bench_xvfb "ssh display bench" 141 190

# run SIDE INPUT: one timed run, a line "input side seconds ok" in $results.
run() {
  local side=$1 n=$2 p=${port[$2]} t0 ok=1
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
  bench_record "$side" "$n" "$t0" "$EPOCHREALTIME" $ok '0 ok*'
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
