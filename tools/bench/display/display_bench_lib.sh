# The parts the end-to-end display benchmarks share; sourced by their scripts
# (bash), which set build (the build folder) before they call these.

SIZE_MB=${SIZE_MB:-20}
ROUNDS=${ROUNDS:-3}
INPUTS=${INPUTS:-"plain sgr cup"}
SIDES=${SIDES:-"urxvt st xterm"}
TIMEOUT=${TIMEOUT:-300}
# The module talma runs and the character set of the site it opens.
EMULATION=${EMULATION:-vt100.so}
CHARSET=${CHARSET:-}
say() { printf '%s\n' "$*" >&2; }

# bench_need LABEL TOOL...: ends the script with a note when a tool is not
# installed; a TOOL given as an absolute path must be executable there.
bench_need() {
  local label=$1 tool missing=
  shift
  for tool in "$@"; do
    case $tool in
      /*) [ -x "$tool" ] || missing="$missing ${tool##*/}" ;;
      *) command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool" ;;
    esac
  done
  if [ -n "$missing" ]; then say "$label skipped: not installed:$missing (./dev setup)"; exit 0; fi
}

# bench_begin LABEL PREFIX HOMEDIR: finds the built talma and its module,
# makes the run folder T (removed on exit with every listener and Xvfb), the
# empty $results in it and talma's settings folder TALMA_HOME=$T/HOMEDIR with
# a profile for 80x24 runs that end on the host's close.
bench_begin() {
  local label=$1 prefix=$2 homedir=$3
  talma=$build/bin/talma
  module=$build/bin/$EMULATION
  [ -x "$talma" ] && [ -f "$module" ] || { say "$label: no $talma or $module"; exit 1; }
  T=$(mktemp -d "/tmp/$prefix.XXXXXX")
  listeners=(); xvfb=
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  mkdir -p "$T/$homedir" "$T/run" "$T/srv"
  results=$T/results.tsv; : >"$results"
  export TALMA_HOME=$T/$homedir
  printf '[Terminal]\nShowSitelist=0\nTerminateOnDisconnect=1\nScreenWidth=80\nScreenHeight=24\nEmulation=%s\nDLLDirectory=%s\n' \
    "$EMULATION" "$build/bin" >"$TALMA_HOME/TALMA.INI"
  [ -z "$CHARSET" ] || printf 'NewSiteCharacterSet=%s\n' "$CHARSET" >>"$TALMA_HOME/TALMA.INI"
}

bench_cleanup() {
  local p
  for p in "${listeners[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$T"
}

# bench_listening PID PORT: waits a while for PORT to listen; keeps PID as a
# listener when it does, otherwise stops PID and fails.
bench_listening() {
  local sp=$1 p=$2
  for _ in $(seq 50); do [ -n "$(ss -Hltn "( sport = :$p )" 2>/dev/null)" ] && break; sleep 0.05; done
  if kill -0 "$sp" 2>/dev/null && [ -n "$(ss -Hltn "( sport = :$p )" 2>/dev/null)" ]; then
    listeners+=("$sp")
    return 0
  fi
  kill "$sp" 2>/dev/null; wait "$sp" 2>/dev/null
  return 1
}

# bench_xvfb LABEL FIRST LAST: starts Xvfb on the first free display in
# FIRST..LAST and exports DISPLAY.
bench_xvfb() {
  local label=$1 d
  for d in $(seq "$2" "$3"); do [ -e /tmp/.X$d-lock ] || break; done
  Xvfb :$d -screen 0 1280x1024x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
  xvfb=$!
  export DISPLAY=:$d
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { say "$label: Xvfb did not start"; exit 1; }
}

# bench_record SIDE INPUT T0 T1 OK PATTERN: after a run from T0 to T1 (both
# EPOCHREALTIME) with OK 1 or 0, waits for the server's status file, counts
# the run only when the status matches PATTERN and adds the line
# "input side seconds ok" to $results.
bench_record() {
  local side=$1 n=$2 t0=$3 t1=$4 ok=$5 secs st
  secs=$(python3 -c "print('%.3f' % ($t1 - $t0))")
  for _ in $(seq 40); do [ -s "$T/srv/status-$n" ] && break; sleep 0.05; done
  st=$(cat "$T/srv/status-$n" 2>/dev/null)
  # shellcheck disable=SC2254
  case "$st" in $6) ;; *) ok=0 ;; esac
  printf '%s\t%s\t%s\t%s\n' "$n" "$side" "$secs" "$ok" >>"$results"
  say "$(printf '%-5s %-6s %8.3f s %s' "$n" "$side" "$secs" "$([ $ok = 1 ] || echo "FAILED (server: ${st:-none})")")"
}
