#!/usr/bin/env python3
"""The telnet server side of the display benchmark (127.0.0.1 only).

  telnet_path.py wrapper OUT.sh NAME FILE STATUS [PAD_BYTES]
      Writes the program telnetd runs in place of login; one per input, since
      telnetd's -E takes no arguments when started by socat. It sends FILE, an
      end marker line and PAD_BYTES of attribute resets, then waits until
      telnetd has written all of it to the socket (wchar in /proc/PPID/io)
      before it exits: telnetd drops what its child wrote but it had not yet
      read from the pty once the child is gone. The pad covers the telnet
      client, which loses the last few KiB it holds when the host closes.
      STATUS receives "<cat exit> <ok|drain-timeout|gone> <polls>".
  telnet_path.py sink PORT NAME FILE
      A raw telnet client refusing every option: reads to the end, checks that
      FILE and the marker arrived, prints JSON (ok, seconds, mbps).
  telnet_path.py freeport
      A free TCP port on 127.0.0.1.
"""
import json
import os
import re
import socket
import sys
import time


def marker(name, size):
    return b"\n@@END %s %d@@\n" % (name.encode(), size)


def normalise(data):
    # telnetd sends CR as CR NUL; the pty adds CR before LF
    return re.sub(rb"\r+\n", b"\n", data.replace(b"\r\0", b"\r"))


def wrapper(out, name, path, status, pad_bytes=65536):
    size = os.path.getsize(path)
    newlines = 0
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            newlines += chunk.count(b"\n")
    pad = b"\x1b[0m" * (int(pad_bytes) // 4)
    with open(out + ".pad", "wb") as f:
        f.write(pad)
    m = marker(name, size)
    total = size + newlines + len(m) + m.count(b"\n") + len(pad)  # onlcr: LF -> CR LF
    q = lambda s: "'" + s.replace("'", "'\\''") + "'"
    with open(out, "w") as f:
        f.write(f"""#!/bin/sh
w() {{ W=; while read -r k v; do [ "$k" = wchar: ] && W=$v; done </proc/$PPID/io; }} 2>/dev/null
w; W0=${{W:-0}}
cat {q(path)}; rc=$?
printf '\\n@@END %s %s@@\\n' {q(name)} {size}
cat {q(out + ".pad")}
T=$((W0 + {total})); n=0; how=ok
while :; do
  w; [ -n "$W" ] || {{ how=gone; break; }}
  [ "$W" -ge "$T" ] && break
  n=$((n + 1)); [ $n -ge 20000 ] && {{ how=drain-timeout; break; }}
  sleep 0.005
done
echo "$rc $how $n" >{q(status)}
""")
    os.chmod(out, 0o755)


def sink(port, name, path):
    s = socket.create_connection(("127.0.0.1", int(port)))
    t0 = time.time()
    out, left = bytearray(), b""
    while True:
        b = s.recv(1 << 20)
        if not b:
            break
        data, i, n = left + b, 0, len(left) + len(b)
        left = b""
        while i < n:
            j = data.find(b"\xff", i)
            if j < 0:
                out += data[i:]
                break
            out += data[i:j]
            if j + 2 >= n:
                left = data[j:]
                break
            cmd = data[j + 1]
            if cmd in (251, 252, 253, 254):
                if cmd == 253:
                    s.sendall(bytes([255, 252, data[j + 2]]))  # DO -> WONT
                elif cmd == 251:
                    s.sendall(bytes([255, 254, data[j + 2]]))  # WILL -> DONT
                i = j + 3
            elif cmd == 250:
                k = data.find(b"\xff\xf0", j)
                if k < 0:
                    left = data[j:]
                    break
                i = k + 2
            elif cmd == 255:
                out.append(255)
                i = j + 2
            else:
                i = j + 2
    secs = time.time() - t0
    content = open(path, "rb").read()
    ok = normalise(bytes(out)).find(normalise(content + marker(name, len(content)))) >= 0
    print(json.dumps({"ok": ok, "s": round(secs, 3), "mbps": round(len(content) / 1e6 / secs, 1)}))


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "wrapper":
        wrapper(*sys.argv[2:])
    elif cmd == "sink":
        sink(*sys.argv[2:5])
    elif cmd == "freeport":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])
        s.close()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
