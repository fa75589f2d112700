#!/bin/sh
# 20 small files each way over a 50 ms round trip. The server and the clients
# sit in two network namespaces joined by a link that vde's wirefilter delays
# by 25 ms each way (the kernel here has no netem): vsftpd in one, orven and
# lftp in the other. Needs root for the namespaces and tap devices, and vde2;
# without them the run says so and ends.
set -eu
bench="$BUILD_DIR/bench/ftp_tree_bench"
tag="orq$$"
srv="$tag-s" cli="$tag-c"
dir=$(mktemp -d)
for tool in vde_switch wirefilter ip; do
  command -v "$tool" >/dev/null || { echo "ftp_tree_rtt: skipped: $tool not found"; exit 0; }
done
if ! ip netns add "$srv" 2>/dev/null; then
  echo "ftp_tree_rtt: skipped: cannot make a network namespace (needs root)"
  exit 0
fi
cleanup() {
  for p in "$dir"/*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done
  ip netns delete "$srv" 2>/dev/null || true
  ip netns delete "$cli" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
ip netns add "$cli"
vde_switch -t "${tag}a" -s "$dir/sw0" -M "$dir/m0" -d -p "$dir/sw0.pid"
vde_switch -t "${tag}b" -s "$dir/sw1" -M "$dir/m1" -d -p "$dir/sw1.pid"
for t in a b; do
  n=0
  until ip link show "$tag$t" >/dev/null 2>&1; do
    n=$((n + 1)); [ $n -lt 100 ] || { echo "ftp_tree_rtt: no tap device $tag$t"; exit 1; }
    sleep 0.05
  done
done
ip link set "${tag}a" netns "$srv"
ip link set "${tag}b" netns "$cli"
ip netns exec "$srv" ip addr add 10.77.0.1/24 dev "${tag}a"
ip netns exec "$cli" ip addr add 10.77.0.2/24 dev "${tag}b"
for ns in "$srv" "$cli"; do ip netns exec "$ns" ip link set lo up; done
ip netns exec "$srv" ip link set "${tag}a" up
ip netns exec "$cli" ip link set "${tag}b" up
wirefilter -v "$dir/sw0:$dir/sw1" -d 25 --daemon -p "$dir/wf.pid"
echo "ftp_tree_rtt: vde wirefilter -d 25 between two network namespaces (50 ms round trip)"
FTP_TREE_FILES=20 FTP_TREE_FLAT_ONLY=1 FTP_TREE_ROUNDS="${FTP_TREE_ROUNDS:-3}" \
  FTP_TREE_HOST=10.77.0.1 FTP_TREE_CLIENT_WRAP="ip netns exec $cli" \
  ip netns exec "$srv" "$bench"
