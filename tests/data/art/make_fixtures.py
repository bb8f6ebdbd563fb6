#!/usr/bin/env python3
"""Draws the tests' own screen files: small pieces of ANSI art, each made to carry one thing
that scene art does and that the console driver must get right (a SAUCE record after an
end-of-file mark or without one, a comment block, iCE colours, rows that wrap at column 80,
NUL and the control glyphs, a megascroller, an animation, a file of the largest size).

Writes the .ans files next to itself and, for each, the cells it must leave when shown as the
menu, read off its bytes by tools/screen_cells.py (written apart from the program's driver),
to ../screens/NAME.cells. Run it from anywhere; the same bytes every time. Plain Python 3.

    tests/data/art/make_fixtures.py [DIR]   writes DIR/art/ and DIR/screens/ instead
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCREENS = os.path.join(os.path.dirname(HERE), "screens")
READER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), "tools",
                      "screen_cells.py")

COLUMNS = 80
MAX_BYTES = 32750  # the largest screen file the program reads
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
EOF = b"\x1a"

# CP437 bytes used below.
FULL, UPPER, LOWER, LEFT, RIGHT = 0xDB, 0xDF, 0xDC, 0xDD, 0xDE
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
SINGLE = {"tl": 0xDA, "tr": 0xBF, "bl": 0xC0, "br": 0xD9, "h": 0xC4, "v": 0xB3}


def csi(text):
    return b"\x1b[" + text.encode("ascii")


class Random:
    """A small linear congruential generator, so the art is the same on every Python."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


class Pen:
    """Writes SGR the way ANSI editors do: only what changed, ESC[0m to drop bold or blink."""

    def __init__(self):
        self.fg, self.bg, self.blink = 7, 0, False

    def to(self, fg, bg, blink=False):
        if (fg, bg, blink) == (self.fg, self.bg, self.blink):
            return b""
        parts = []
        if (self.fg >= 8 and fg < 8) or (self.blink and not blink):
            parts.append("0")
            self.fg, self.bg, self.blink = 7, 0, False
        if fg >= 8 and self.fg < 8:
            parts.append("1")
        if blink and not self.blink:
            parts.append("5")
        if fg % 8 != self.fg % 8 or parts[:1] == ["0"]:
            parts.append("3%d" % PC_TO_ANSI[fg % 8])
        if bg != self.bg or parts[:1] == ["0"]:
            parts.append("4%d" % PC_TO_ANSI[bg])
        self.fg, self.bg, self.blink = fg, bg, blink
        return csi(";".join(parts) + "m")


def text(s):
    return s.encode("ascii")


def sauce(title, *, data_type=1, file_type=1, width=80, height=25, flags=0, comments=(),
          art_bytes=0):
    """The comment block (when there are comments) and the 128-byte SAUCE record."""
    def field(value, size):
        value = value.encode("ascii") if isinstance(value, str) else value
        assert len(value) <= size
        return value + b" " * (size - len(value))

    block = b""
    if comments:
        block = b"COMNT" + b"".join(field(c, 64) for c in comments)
    record = (b"SAUCE00" + field(title, 35) + field("grivelholm tests", 20) +
              field("grivelholm-apply", 20) + b"20261230" + art_bytes.to_bytes(4, "little") +
              bytes([data_type, file_type]) + width.to_bytes(2, "little") +
              height.to_bytes(2, "little") + bytes(4) + bytes([len(comments), flags]) +
              b"IBM VGA".ljust(22, b"\0"))
    assert len(record) == 128
    return block + record


def with_record(art, title, eof_mark=True, marks=1, **fields):
    return art + (EOF * marks if eof_mark else b"") + sauce(title, art_bytes=len(art), **fields)


# ---------------------------------------------------------------- the fixtures

def sauce_after_eof():
    """An envelope of blocks, placed with ESC[nC below six empty rows, its flap drawn over
    with ESC[A; dark grey is ESC[1;30m. An end-of-file mark, then the record."""
    pen = Pen()
    out = bytearray(csi("0m") + csi("2J") + b"\r\n" * 6)
    # Row 7: the flap's top edge, half blocks in dark grey after 50 blanks.
    out += csi("50C") + pen.to(8, 0) + bytes([LOWER] * 12) + b"\r\n"
    # Rows 8 to 12: the envelope's sides and body.
    for r in range(5):
        out += csi("45C") + pen.to(8, 0) + bytes([DARK]) + pen.to(7, 1)
        out += bytes([MEDIUM] * 20) + pen.to(8, 0) + bytes([DARK]) + b"\r\n"
    out += csi("45C") + bytes([UPPER] * 22) + b"\r\n"
    # Back up over the body to draw the flap's V in bright white, and a title to its left.
    out += csi("5A") + csi("47C") + pen.to(15, 1) + b"\\" + csi("16C") + b"/"
    out += b"\r" + csi("B") + csi("48C") + b"\\" + csi("14C") + b"/"
    out += b"\r" + csi("B") + csi("49C") + b"\\" + csi("12C") + b"/"
    out += b"\r" + csi("3B") + csi("4C") + pen.to(14, 0) + text("m e s s a g e s")
    out += pen.to(7, 0) + text("  -  read, write, reply") + csi("0m") + b"\r\n"
    pen = Pen()
    return with_record(bytes(out), "envelope: sauce after the mark", height=14)


def sauce_without_eof():
    """A menu on a white block shape, 23 rows: rows of exactly 80 cells with no line end
    (they wrap at once), one row of 80 with a line end after it (a blank row follows),
    and a row written with wrapping off, longer than the screen. The record and a comment
    block follow the art with no end-of-file mark, as some editors write them."""
    pen = Pen()
    out = bytearray(csi("0m") + csi("2J"))
    out += pen.to(15, 0) + text("  grivelholm message base".ljust(COLUMNS))  # wraps
    for r in range(2, 12):
        shade = [LIGHT, MEDIUM, DARK, FULL][r % 4]
        left = 4 + r
        out += pen.to(7, 0) + bytes([shade] * left)
        out += pen.to(0, 7) + text((" option %02d " % r).ljust(40 - left, "."))
        out += pen.to(15, 7) + text(" [%c] " % "ABCDEFGHIJKL"[r])
        out += pen.to(8, 0) + bytes([RIGHT] * (COLUMNS - 45))  # exactly 80: wraps at once
    # Row 12: 80 cells and a line end, so row 13 stays blank.
    out += pen.to(11, 0) + bytes([0xC4] * COLUMNS) + b"\r\n"
    # Row 14 with wrapping off: what passes column 80 lands on column 80.
    out += csi("?7l") + pen.to(10, 0) + text("no wrap here: " + "=" * 70) + b"!" + csi("?7h")
    out += b"\r\n"
    for r in range(15, 24):
        out += csi("%dC" % (r * 2)) + pen.to(r % 7 + 1, 0) + text("line %d of the menu" % r)
        out += b"\r\n"
    out += csi("0m")
    return with_record(bytes(out), "menu: sauce without the mark", eof_mark=False,
                       comments=["A comment block that must not show either."], height=23)


def ice_colours():
    """31 rows drawn with 16 background colours (SGR 5 with a background is a bright one when
    the record asks for iCE colours), PabloDraw's 24-bit colour sequences beside the SGR that
    the driver reads, two comment lines, the mark and a record with the iCE flag among
    others."""
    rnd = Random(31)
    pen = Pen()
    out = bytearray(csi("0m") + csi("2J"))
    for r in range(1, 32):
        c = 0
        while c < COLUMNS:
            run = min(COLUMNS - c, 1 + rnd.next(9))
            bg = rnd.next(16)
            fg = rnd.next(16)
            out += pen.to(fg, bg % 8, blink=bg >= 8)
            if rnd.next(3) == 0:
                out += csi("%d;%d;%d;%dt" % (rnd.next(2), rnd.next(256), rnd.next(256), rnd.next(256)))
            out += bytes([[LIGHT, MEDIUM, DARK, LOWER, UPPER, 0x20][rnd.next(6)]] * run)
            c += run
        # Every row is 80 cells: it wraps by itself, and no line end follows.
    out += csi("0m") + text("iCE colours: bright backgrounds, nothing blinks")
    return with_record(bytes(out), "ice colours", flags=0x13, height=31,
                       comments=["Sixteen background colours, drawn in iCE mode.",
                                 "The second comment line."])


def sgr_only():
    """A small logo in SGR only, no record: row 1 empty, 16 blanks open row 2, blanks take the
    colour in force when they are written; it ends with the colours reset and a line end."""
    out = bytearray(b"\r\n")
    out += text(" " * 16) + csi("35m") + text("_" * 44) + csi("1m") + text("_") + b"\r\n"
    # Row 3 opens with blanks in the bright magenta that row 2 left.
    out += text("  ") + csi("0;34m") + text("." * 14) + csi("1;37m")
    out += text("   G R I V E L H O L M   ") + csi("0;36m") + text("a r t") + b"\r\n"
    for r in range(4, 10):
        out += csi("0;32m") + text(" " * (r * 3)) + csi("1;3%dm" % (r % 7 + 1)) + text("*" * (20 - r))
        out += csi("0;32m") + text(" sgr only") + b"\r\n"
    out += csi("0m") + b"\r\n"
    return bytes(out)


def glyphs():
    """Every byte the driver draws rather than acts on, NUL and the control glyphs included,
    in a table of 16 by 16; the seven it acts on (BEL, BS, TAB, LF, CR, the end-of-file mark
    and ESC) are left out, their places blank."""
    acted_on = {0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B}
    pen = Pen()
    out = bytearray(csi("0m") + csi("2J"))
    out += pen.to(15, 0) + text("  0123456789ABCDEF") + b"\r\n"
    for high in range(16):
        out += pen.to(14, 0) + text("%X " % high)
        for low in range(16):
            byte = high * 16 + low
            out += pen.to(7 + (byte % 2) * 4, byte % 8 if byte % 8 != 7 else 0)
            out += csi("C") if byte in acted_on else bytes([byte])
        out += pen.to(7, 0) + b"\r\n"
    out += csi("0m")
    return bytes(out)


def megascroller():
    """About 1,500 rows of wrapped 80-cell rows of blocks and the control glyph 0x16, far
    above the screen file limit: wrapping on (ESC[7h) and the bright-background mode off
    (ESC[?33l) first; the record and a comment block without the mark, width and height 0."""
    rnd = Random(3060)
    pen = Pen()
    out = bytearray(csi("7h") + csi("?33l") + csi("0m"))
    for r in range(1500):
        c = 0
        while c < COLUMNS:
            run = min(COLUMNS - c, 2 + rnd.next(14))
            # A cursor move never wraps, so the row's last cells are always glyphs.
            if rnd.next(4) == 0 and c + run < COLUMNS:
                out += csi("%dC" % run)
            else:
                out += pen.to(rnd.next(16), rnd.next(8))
                out += bytes([[FULL, UPPER, LOWER, 0x16, DARK][rnd.next(5)]] * run)
            c += run
        if r % 50 == 49:
            out += pen.to(15, 0) + text("  row %d of the scroller" % (r + 1)) + b"\r\n"
    out += csi("0m")
    return with_record(bytes(out), "megascroller", eof_mark=False, width=0, height=0,
                       comments=["Rows far past the screen: it scrolls and scrolls."])


def animation():
    """An ANSImation (SAUCE file type 2): frames drawn with ESC[H, ESC[s and ESC[u and the four
    cursor moves, each frame cleared with ESC[2J; the last frame is a board's info screen."""
    rnd = Random(94)
    pen = Pen()
    out = bytearray(csi("0m"))
    for frame in range(16):
        out += csi("2J")
        for step in range(400):
            out += csi("%d;%dH" % (1 + rnd.next(25), 1 + rnd.next(80))) + csi("s")
            out += pen.to(rnd.next(16), rnd.next(8)) + bytes([[FULL, LOWER, UPPER][rnd.next(3)]])
            move = "ABCD"[rnd.next(4)]
            out += csi("%d%s" % (1 + rnd.next(30), move)) + b"*" + csi("u")
            out += csi("%dC" % rnd.next(3)) + b"+"
    out += csi("0m") + csi("2J")
    for r, line in enumerate(["THE LAST FRAME", "grivelholm bbs", "node 1 - 28800 baud"]):
        out += csi("%d;%dH" % (10 + r * 2, 33)) + pen.to(15 - r, 0) + text(line)
        out += csi("s") + csi("5D") + csi("B") + text("-----") + csi("u")
    out += csi("0m") + csi("24;1H")
    return with_record(bytes(out), "animation", file_type=2, height=25)


def at_the_limit():
    """94 rows of a face drawn row by row and then gone over again from below with ESC[A and
    ESC[C, exactly 32,750 bytes with its record; two end-of-file marks before the record."""
    rnd = Random(666)
    pen = Pen()
    out = bytearray(csi("0m") + csi("2J"))
    for r in range(94):
        out += csi("%dC" % (r % 9)) + pen.to(rnd.next(8), 0)
        out += bytes([[LIGHT, MEDIUM, DARK][rnd.next(3)]] * (30 + r % 40)) + b"\r\n"
        if r % 3 == 2:
            # Back up two rows and touch them up.
            out += csi("2A") + csi("%dC" % (10 + rnd.next(40))) + pen.to(8 + rnd.next(8), rnd.next(8))
            out += bytes([FULL, UPPER, LOWER][rnd.next(3):][:1] * (1 + rnd.next(6)))
            out += b"\r" + csi("2B")
    out += pen.to(7, 0) + csi("0m") + text("the end of the face")
    record = 2 + 128
    # Padding of colour resets brings the file to the limit, record included.
    rest = MAX_BYTES - record - len(out)
    assert rest >= 0, len(out)
    while rest % 4 != 0:
        out += csi("m")
        rest -= 3
    out += csi("0m") * (rest // 4)
    data = with_record(bytes(out), "at the limit", marks=2, height=94)
    assert len(data) == MAX_BYTES, len(data)
    return data


def ice_wraps():
    """137 rows of 80 cells without line ends, in iCE colours (the record's flag, and the
    ESC[7h and ESC[?33h of editors that set the mode themselves), with one NUL among the
    glyphs; a little under 32,768 bytes."""
    rnd = Random(137)
    pen = Pen()
    out = bytearray(csi("7h") + csi("?33h") + csi("0m"))
    target = 32690 - 1 - 128
    rows = 0
    while len(out) < target - 1200 or rows < 137:
        for c in range(0, COLUMNS, 8):
            out += pen.to(rnd.next(16), rnd.next(8), blink=rnd.next(2) == 1)
            out += bytes([[FULL, LOWER, UPPER, MEDIUM][rnd.next(4)]] * 8)
        rows += 1
        if rows == 70:
            out += csi("0m") + b"\0"  # a NUL drawn as a glyph, at the start of row 71
            pen = Pen()
    out += csi("0m")
    data = with_record(bytes(out), "ice wraps", flags=0x01, height=rows)
    return data


FIXTURES = {
    "sauce-after-eof.ans": sauce_after_eof,
    "sauce-without-eof.ans": sauce_without_eof,
    "ice-colours.ans": ice_colours,
    "sgr-only.ans": sgr_only,
    "glyphs.ans": glyphs,
    "megascroller.ans": megascroller,
    "animation.ans": animation,
    "at-the-limit.ans": at_the_limit,
    "ice-wraps.ans": ice_wraps,
}


def main():
    reader = os.path.normpath(READER)
    art, screens = HERE, SCREENS
    if len(sys.argv) > 1:
        art, screens = os.path.join(sys.argv[1], "art"), os.path.join(sys.argv[1], "screens")
    os.makedirs(art, exist_ok=True)
    os.makedirs(screens, exist_ok=True)
    for name, make in FIXTURES.items():
        data = make()
        path = os.path.join(art, name)
        with open(path, "wb") as f:
            f.write(data)
        cells = subprocess.run([sys.executable, reader, path], check=True, capture_output=True).stdout
        with open(os.path.join(screens, name[:-len(".ans")] + ".cells"), "wb") as f:
            f.write(cells)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
