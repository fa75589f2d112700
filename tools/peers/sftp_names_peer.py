#!/usr/bin/env python3
"""A small SFTP (version 3) server on standard input and output, run by sshd
as its sftp subsystem in tests. Every folder it lists holds the names a
hostile or broken server might send: "good", "../evil", "a/b", "/abs",
".", "..", "", and "nul" followed by a NUL byte and more. Every file it
opens holds the same five bytes."""

import struct
import sys

CONTENT = b"good\n"
NAMES = [b"good", b"../evil", b"a/b", b"/abs", b".", b"..", b"", b"nul\x00tail"]

FXP_INIT, FXP_VERSION = 1, 2
FXP_OPEN, FXP_CLOSE, FXP_READ, FXP_WRITE = 3, 4, 5, 6
FXP_LSTAT, FXP_FSTAT, FXP_SETSTAT, FXP_FSETSTAT = 7, 8, 9, 10
FXP_OPENDIR, FXP_READDIR, FXP_REMOVE, FXP_MKDIR, FXP_RMDIR = 11, 12, 13, 14, 15
FXP_REALPATH, FXP_STAT = 16, 17
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105
FX_OK, FX_EOF, FX_FAILURE = 0, 1, 4

ATTR_SIZE, ATTR_PERMISSIONS, ATTR_ACMODTIME = 1, 4, 8


def s(data):
    return struct.pack(">I", len(data)) + data


def attrs(directory=False):
    mode = 0o40755 if directory else 0o100644
    size = 0 if directory else len(CONTENT)
    return struct.pack(">IQII", ATTR_SIZE | ATTR_PERMISSIONS | ATTR_ACMODTIME, size, mode,
                       0) + struct.pack(">I", 1000000000)


def send(kind, payload):
    out = sys.stdout.buffer
    out.write(struct.pack(">IB", len(payload) + 1, kind) + payload)
    out.flush()


def status(rid, code, text=b""):
    send(FXP_STATUS, struct.pack(">II", rid, code) + s(text) + s(b""))


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = sys.stdin.buffer.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def string(payload, at):
    (n,) = struct.unpack(">I", payload[at:at + 4])
    return payload[at + 4:at + 4 + n], at + 4 + n


def main():
    listed = set()  # directory handles already listed once
    files = {}      # file handle -> True
    counter = 0
    while True:
        (length,) = struct.unpack(">I", read_exact(4))
        body = read_exact(length)
        kind, payload = body[0], body[1:]
        if kind == FXP_INIT:
            send(FXP_VERSION, struct.pack(">I", 3))
            continue
        (rid,) = struct.unpack(">I", payload[:4])
        rest = payload[4:]
        if kind == FXP_REALPATH:
            path, _ = string(rest, 0)
            if not path or path == b".":
                path = b"/"
            send(FXP_NAME, struct.pack(">II", rid, 1) + s(path) + s(path) + attrs(True))
        elif kind in (FXP_STAT, FXP_LSTAT):
            path, _ = string(rest, 0)
            directory = path in (b"/", b"/tree") or path.endswith(b"/")
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(directory))
        elif kind == FXP_FSTAT:
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(False))
        elif kind == FXP_OPENDIR:
            counter += 1
            handle = b"d%d" % counter
            send(FXP_HANDLE, struct.pack(">I", rid) + s(handle))
        elif kind == FXP_READDIR:
            handle, _ = string(rest, 0)
            if handle in listed:
                status(rid, FX_EOF)
                continue
            listed.add(handle)
            entries = b""
            for name in NAMES:
                entries += s(name) + s(b"-rw-r--r-- 1 u g 5 Jan 1 2001 " + name) + attrs(False)
            send(FXP_NAME, struct.pack(">II", rid, len(NAMES)) + entries)
        elif kind == FXP_OPEN:
            counter += 1
            handle = b"f%d" % counter
            files[handle] = True
            send(FXP_HANDLE, struct.pack(">I", rid) + s(handle))
        elif kind == FXP_READ:
            handle, at = string(rest, 0)
            offset, count = struct.unpack(">QI", rest[at:at + 12])
            if offset >= len(CONTENT):
                status(rid, FX_EOF)
            else:
                send(FXP_DATA, struct.pack(">I", rid) + s(CONTENT[offset:offset + count]))
        elif kind == FXP_CLOSE:
            handle, _ = string(rest, 0)
            files.pop(handle, None)
            status(rid, FX_OK)
        elif kind in (FXP_SETSTAT, FXP_FSETSTAT):
            status(rid, FX_OK)
        else:
            status(rid, FX_FAILURE, b"not offered")


if __name__ == "__main__":
    main()
