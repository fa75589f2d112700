"""The vttest steps file, the .screen format, and the pty relay that types
the steps into vttest inside the reference xterm (see record-xterm).

Steps file: one step a line, "NAME KEYS". KEYS are typed after the screen
before has settled; \\r, \\n, \\e and \\\\ stand for CR, LF, ESC and a
backslash; "-" types nothing. After the keys the screen is NAME.screen;
a NAME of "-" is a step whose screen is not kept.

Screen file: comment lines start with "#"; then "columns N", "reverse-screen
yes|no", "text" and one line per row (UTF-8, trailing blanks cut), then
"attributes" and one line per row, one character per cell: "." for none,
else a hex digit of the bits bold 1, underline 2, inverse 4, blink 8
(trailing dots cut).
"""
import glob
import os
import pty
import select
import sys
import time
import tty

BOLD, UNDERLINE, INVERSE, BLINK = 1, 2, 4, 8
ROWS = 24


class Step:
    def __init__(self, name, keys, raw):
        self.name, self.keys, self.raw = name, keys, raw


def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            out.append({"r": "\r", "n": "\n", "e": "\x1b", "\\": "\\"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read(path):
    steps = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        name, _, keys = line.strip().partition(" ")
        keys = keys.strip()
        steps.append(Step(name, "" if keys == "-" else unescape(keys), keys))
    return steps


def format_screen(step, rows, reverse, columns):
    rows = (rows + [[]] * ROWS)[:ROWS]
    out = ["# vttest screen after the keys %s" % step.raw,
           "columns %d" % columns,
           "reverse-screen %s" % ("yes" if reverse else "no"),
           "text"]
    for r in rows:
        out.append("".join(ch for ch, _ in r).rstrip(" "))
    out.append("attributes")
    for r in rows:
        out.append("".join("." if a == 0 else "%x" % a for _, a in r).rstrip("."))
    return "\n".join(out) + "\n"


class Keyboard:
    """Types into the X display's focused window through the XTest extension,
    so that keys go through the terminal as a user's would (newline mode
    turns Return into CR LF there, not here)."""

    SPECIAL = {"\r": 0xFF0D, "\n": 0xFF0A, "\x1b": 0xFF1B, "\t": 0xFF09, "\b": 0xFF08, " ": 0x20}

    def __init__(self):
        import ctypes
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.t = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        self.x.XKeycodeToKeysym.restype = ctypes.c_ulong
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(None)
        self.shift = self.x.XKeysymToKeycode(self.d, 0xFFE1)
        # Without a window manager the focus follows the pointer: put it in
        # the terminal's window.
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeMotionEvent(self.d, -1, 60, 60, 0)
        self.x.XFlush(self.d)

    def press(self, code, down):
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.x.XFlush(self.d)

    def type(self, ch):
        sym = self.SPECIAL.get(ch, ord(ch))
        code = self.x.XKeysymToKeycode(self.d, sym)
        shifted = self.x.XKeycodeToKeysym(self.d, code, 0) != sym
        if shifted:
            self.press(self.shift, True)
        self.press(code, True)
        self.press(code, False)
        if shifted:
            self.press(self.shift, False)


def relay(steps_file, work):
    steps = read(steps_file)
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "vt100"
        os.execvp("vttest", ["vttest"])
    tty.setraw(0)
    log = open(os.path.join(work, "relay.log"), "wb")

    def pump(quiet, longest=20.0):
        """Forwards both ways until vttest has been quiet for `quiet` seconds."""
        start = last = time.time()
        while time.time() - last < quiet and time.time() - start < longest:
            r, _, _ = select.select([fd, 0], [], [], 0.05)
            if fd in r:
                try:
                    d = os.read(fd, 65536)
                except OSError:
                    return False
                if not d:
                    return False
                os.write(1, d)
                last = time.time()
            if 0 in r:
                d = os.read(0, 1024)
                log.write(b"<" + d + b">\n")
                os.write(fd, d)
        return True

    def dump(name):
        before = set(glob.glob(os.path.join(work, "xterm.*.svg")))
        os.write(1, b"\x1b[11i")
        end = time.time() + 10
        while time.time() < end:
            new = set(glob.glob(os.path.join(work, "xterm.*.svg"))) - before
            if new:
                time.sleep(0.3)
                os.rename(new.pop(), os.path.join(work, name + ".svg"))
                background = grab(os.path.join(work, name + ".png"))
                with open(os.path.join(work, name + ".background"), "w") as f:
                    f.write("%d %d %d\n" % background if background else "")
                return
            pump(0.05, 0.1)

    pump(1.5)
    keyboard = Keyboard()
    for step in steps:
        for ch in step.keys:
            keyboard.type(ch)
            pump(0.05, 0.2)
        pump(1.2)
        if step.name != "-":
            dump(step.name)
        log.write(b"step " + step.name.encode() + b"\n")
        log.flush()


def grab(png_path):
    """Screenshot of the largest top-level window of $DISPLAY as a PNG, through
    Xlib's XGetImage; returns the RGB of the pixel just inside its corner (the
    window's background), or None when there is no X library or window."""
    import ctypes
    import struct
    import zlib
    try:
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
    except OSError:
        return None
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    if not d:
        return None
    root = x.XDefaultRootWindow(d)
    r, p, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.XQueryTree(d, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n))
    best = None
    for i in range(n.value):
        attrs = ctypes.create_string_buffer(512)
        x.XGetWindowAttributes(d, children[i], attrs)
        wx, wy, ww, wh = struct.unpack_from("iiii", attrs.raw)
        if best is None or ww * wh > best[2] * best[3]:
            best = (wx, wy, ww, wh)
    if not best:
        return None
    wx, wy, ww, wh = best
    img = x.XGetImage(d, root, wx, wy, ww, wh, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        return None
    raw = bytearray()
    for row in range(wh):
        raw.append(0)
        for col in range(ww):
            v = x.XGetPixel(img, col, row)
            raw += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))
    corner = x.XGetPixel(img, 1, 1)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", ww, wh, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))
    return ((corner >> 16) & 255, (corner >> 8) & 255, corner & 255)


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "relay":
    try:
        relay(sys.argv[2], sys.argv[3])
    except Exception:
        import traceback
        with open(os.path.join(sys.argv[3], "relay.error"), "w") as f:
            traceback.print_exc(file=f)
