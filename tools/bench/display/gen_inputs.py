#!/usr/bin/env python3
"""Terminal output to display, the same every run (seed 1234), with bare LF
line ends (the pty's onlcr adds the CR):

  plain.txt  program-text lines
  sgr.txt    lines dense with colour changes: coloured file lists and colour
             runs in 16-colour, 256-colour and 24-bit forms
  cup.txt    full-screen editor redraws of an 80x24 screen: each row
             addressed, written and erased to its end, a reverse status line,
             partial redraws
  utf8.txt   UTF-8 text where 30 % of the characters are not ASCII (accents,
             symbols, box drawing, wide CJK and emoji) in 16-colour,
             256-colour and 24-bit colours, some lines cursor-addressed
  alt.txt    random writes on the alternate screen: a cursor move, a colour
             and a short run of text, over and over (a full-screen program)
  scroll.txt short lines, one scroll each: the scrolling path itself
  fscroll.txt  full 80-column lines with a background colour, each scrolled
             up: every cell of the screen changes with each line
  urand.txt  random Unicode (accents, symbols, box drawing, wide CJK,
             combining marks) written at random places, in colour
  tiny.txt   a 12-byte session: what a session costs before its output
The last five are written only when INPUTS names them.

usage: gen_inputs.py OUTDIR MEGABYTES
"""
import os
import random
import sys

ESC = "\x1b"


def word(rng):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(1, 12)))


def text_line(rng):
    tokens = ["if", "for", "return", "int", "char", "while", "(", ")", "{", "}", ";", "=",
              "==", "->", "*", "&&", ",", "0", "1", "NULL", "/*", "*/"]
    s = " " * rng.choice([0, 0, 4, 4, 8, 12])
    width = rng.randint(0, 78)
    while len(s) < width:
        s += (rng.choice(tokens) if rng.random() < 0.5 else word(rng)) + " "
    return s[:79].rstrip()


def listing_line(rng):
    kinds = ["01;34", "01;32", "01;36", "00", "01;31", "40;33;01", "30;42", "37;41"]
    out, width = [], 0
    while True:
        name = word(rng) + rng.choice(["", ".c", ".h", ".tar.gz", "/", "*"])
        if width + len(name) + 2 > 79:
            return "".join(out)
        out.append(f"{ESC}[0m{ESC}[{rng.choice(kinds)}m{name}{ESC}[0m  ")
        width += len(name) + 2


def colour_line(rng):
    out, width = [], 0
    while width < 79:
        n = min(rng.randint(1, 6), 79 - width)
        r = rng.random()
        if r < 0.5:
            sgr = f"{rng.choice(['0;', '1;', ''])}{30 + rng.randrange(8)};{40 + rng.randrange(8)}"
        elif r < 0.8:
            sgr = f"38;5;{rng.randrange(256)}"
        else:
            sgr = f"38;2;{rng.randrange(256)};{rng.randrange(256)};{rng.randrange(256)}"
        out.append(f"{ESC}[{sgr}m" + rng.choice("#%@*+=-:. ") * n)
        width += n
    return "".join(out) + f"{ESC}[0m"


OTHERS = "\u00e9\u00fc\u00f1\u00df\u00e5\u03bb\u0434\u25cf\u2192\u2500\u2502\u20ac"
WIDE = "\u65e5\u672c\u8a9e\U0001F600"


def utf8_line(rng):
    out, width = [], 0
    while width < 64:
        r = rng.random()
        if r < 0.15:
            out.append(f"{ESC}[{rng.choice(['0;', '1;', ''])}{30 + rng.randrange(8)}m")
        elif r < 0.25:
            out.append(f"{ESC}[38;5;{rng.randrange(256)}m")
        elif r < 0.3:
            out.append(f"{ESC}[38;2;{rng.randrange(256)};{rng.randrange(256)};{rng.randrange(256)}m")
        for _ in range(rng.randint(2, 7)):
            # With the blanks between words, 30 % of all characters.
            if rng.random() < 0.36:
                c = rng.choice(OTHERS + WIDE)
                width += 2 if c in WIDE else 1
            else:
                c = rng.choice("abcdefghijklmnopqrstuvwxyz")
                width += 1
            out.append(c)
        out.append(" ")
        width += 1
    line = "".join(out) + f"{ESC}[0m"
    if rng.random() < 0.2:
        line = f"{ESC}[{rng.randint(1, 24)};1H" + line + f"{ESC}[K"
    return line


def frame(rng, lines):
    f = [f"{ESC}[?25l"]
    if rng.random() < 0.5:
        for r in range(1, 24):
            f.append(f"{ESC}[{r};1H{rng.choice(lines)}{ESC}[K")
        status = f" {word(rng)}.c  line {rng.randint(1, 9999)} "
        f.append(f"{ESC}[24;1H{ESC}[7m{status.ljust(79)}{ESC}[0m")
    else:
        for _ in range(rng.randint(1, 6)):
            r, c = rng.randint(1, 23), rng.randint(1, 60)
            f.append(f"{ESC}[{r};{c}H{rng.choice(lines)[:80 - c]}{ESC}[K")
    f.append(f"{ESC}[{rng.randint(1, 23)};{rng.randint(1, 80)}H{ESC}[?25h")
    return "".join(f)


def alt_piece(rng):
    r, c = rng.randint(1, 24), rng.randint(1, 70)
    return (f"{ESC}[{r};{c}H{ESC}[{30 + rng.randrange(8)};{40 + rng.randrange(8)}m"
            + word(rng) + f"{ESC}[0m")


def scroll_line(rng):
    return rng.choice(["y", "yes", "ok", word(rng)[:4]])


def filled_line(rng):
    fill = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789#@") for _ in range(80))
    return f"{ESC}[{40 + rng.randrange(8)};{30 + rng.randrange(8)}m{fill}{ESC}[0m"


COMBINING = "\u0301\u0308\u0323"


def urand_piece(rng):
    out = [f"{ESC}[{rng.randint(1, 24)};{rng.randint(1, 70)}H{ESC}[38;5;{rng.randrange(256)}m"]
    for _ in range(rng.randint(3, 9)):
        r = rng.random()
        if r < 0.15:
            out.append(rng.choice(WIDE))
        elif r < 0.25:
            out.append(rng.choice("aeiou") + rng.choice(COMBINING))
        else:
            out.append(rng.choice(OTHERS + "abcdefghij"))
    out.append(f"{ESC}[0m")
    return "".join(out)


def write(path, limit, pieces):
    written = 0
    with open(path, "wb") as out:
        while True:
            for p in pieces():
                b = p.encode("utf-8")
                if written + len(b) > limit:
                    return
                out.write(b)
                written += len(b)


def main():
    outdir, limit = sys.argv[1], int(float(sys.argv[2]) * 1e6)
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(1234)
    text = [text_line(rng) for _ in range(20000)]
    colour = [listing_line(rng) if i % 2 else colour_line(rng) for i in range(20000)]
    frames = [frame(rng, text) for _ in range(4000)]
    write(os.path.join(outdir, "plain.txt"), limit, lambda: [s + "\n" for s in rng.choices(text, k=5000)])
    write(os.path.join(outdir, "sgr.txt"), limit, lambda: [s + "\n" for s in rng.choices(colour, k=5000)])
    write(os.path.join(outdir, "cup.txt"), limit, lambda: rng.choices(frames, k=500))
    wanted = os.environ.get("INPUTS", "plain sgr cup").split()
    if "utf8" in wanted:
        utf8 = [utf8_line(rng) for _ in range(20000)]
        write(os.path.join(outdir, "utf8.txt"), limit, lambda: [s + "\n" for s in rng.choices(utf8, k=5000)])
    if "alt" in wanted:
        alt = [alt_piece(rng) for _ in range(20000)]
        with open(os.path.join(outdir, "alt.txt"), "wb") as out:
            out.write(f"{ESC}[?1049h".encode())
        with open(os.path.join(outdir, "alt.body"), "wb"):
            pass
        write(os.path.join(outdir, "alt.body"), limit - 16, lambda: rng.choices(alt, k=5000))
        with open(os.path.join(outdir, "alt.txt"), "ab") as out, open(os.path.join(outdir, "alt.body"), "rb") as body:
            out.write(body.read())
            out.write(f"{ESC}[?1049l".encode())
        os.remove(os.path.join(outdir, "alt.body"))
    if "scroll" in wanted:
        lines = [scroll_line(rng) for _ in range(20000)]
        write(os.path.join(outdir, "scroll.txt"), limit, lambda: [s + "\n" for s in rng.choices(lines, k=5000)])
    if "fscroll" in wanted:
        filled = [filled_line(rng) for _ in range(20000)]
        write(os.path.join(outdir, "fscroll.txt"), limit, lambda: [s + "\n" for s in rng.choices(filled, k=5000)])
    if "urand" in wanted:
        pieces = [urand_piece(rng) for _ in range(20000)]
        write(os.path.join(outdir, "urand.txt"), limit, lambda: rng.choices(pieces, k=5000))
    if "tiny" in wanted:
        with open(os.path.join(outdir, "tiny.txt"), "wb") as out:
            out.write(b"hello world\n")


if __name__ == "__main__":
    main()
