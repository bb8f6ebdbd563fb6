#!/usr/bin/env python3
"""Draws our own two sample screens, appansi.ans (the menu) and app2an.ans (the form).

Each screen is painted on an 80x25 grid of (CP437 byte, PC colour) cells and then written
the way DOS ANSI art is: ESC[0m ESC[2J first, SGR colours with bold for the bright half,
ESC[nC over long runs of blanks, CR LF line ends. Run it from anywhere; it writes next to
itself. Plain Python 3, nothing to install.
"""

import os

COLUMNS = 80
MAX_BYTES = 32750

# CP437 bytes used below.
FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
SINGLE = {"tl": 0xDA, "tr": 0xBF, "bl": 0xC0, "br": 0xD9, "h": 0xC4, "v": 0xB3}
DOUBLE = {"tl": 0xC9, "tr": 0xBB, "bl": 0xC8, "br": 0xBC, "h": 0xCD, "v": 0xBA}
SQUARE = 0xFE

# PC colour numbers -> ANSI colour digit (the two orders differ).
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Screen:
    def __init__(self, rows):
        self.rows = rows
        self.cells = [[(0x20, 7, 0) for _ in range(COLUMNS)] for _ in range(rows)]

    def put(self, row, column, text, fg=7, bg=0):
        """Text (str of ASCII, or bytes of CP437) from a 1-based position."""
        data = text.encode("ascii") if isinstance(text, str) else bytes(text)
        for i, byte in enumerate(data):
            c = column - 1 + i
            assert 0 <= c < COLUMNS - 1, (row, column, text)  # column 80 would wrap
            self.cells[row - 1][c] = (byte, fg, bg)

    def box(self, top, left, bottom, right, style, fg, bg=0):
        self.put(top, left, [style["tl"]] + [style["h"]] * (right - left - 1) + [style["tr"]], fg, bg)
        for r in range(top + 1, bottom):
            self.put(r, left, [style["v"]], fg, bg)
            self.put(r, right, [style["v"]], fg, bg)
        self.put(bottom, left, [style["bl"]] + [style["h"]] * (right - left - 1) + [style["br"]], fg, bg)

    def encode(self):
        out = bytearray(b"\x1b[0m\x1b[2J")
        pen = (7, 0)
        for line in self.cells:
            # Trailing blanks on black need not be sent.
            end = len(line)
            while end > 0 and line[end - 1][0] == 0x20 and line[end - 1][2] == 0:
                end -= 1
            c = 0
            while c < end:
                byte, fg, bg = line[c]
                if byte == 0x20 and bg == 0:
                    run = c
                    while run < end and line[run][0] == 0x20 and line[run][2] == 0:
                        run += 1
                    if run - c >= 4:
                        out += b"\x1b[%dC" % (run - c)
                        c = run
                        continue
                if (fg, bg) != pen and not (byte == 0x20 and bg == pen[1]):
                    out += sgr(fg, bg)
                    pen = (fg, bg)
                out.append(byte)
                c += 1
            out += b"\r\n"
        out += b"\x1b[0m"
        return bytes(out)


def sgr(fg, bg):
    parts = ["0"]
    if fg >= 8:
        parts.append("1")
    parts.append("3%d" % PC_TO_ANSI[fg % 8])
    parts.append("4%d" % PC_TO_ANSI[bg % 8])
    return ("\x1b[" + ";".join(parts) + "m").encode("ascii")


# A 5-row pixel font for the title; two pixel rows make one text row of half blocks.
FONT = {
    "G": [" ### ", "#    ", "# ## ", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "I": ["###", " # ", " # ", " # ", "###"],
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "E": ["####", "#   ", "### ", "#   ", "####"],
    "L": ["#   ", "#   ", "#   ", "#   ", "####"],
    "H": ["#  #", "#  #", "####", "#  #", "#  #"],
    "O": [" ## ", "#  #", "#  #", "#  #", " ## "],
    "M": ["#   #", "## ##", "# # #", "#   #", "#   #"],
}


def block_title(screen, top, word, colours):
    glyphs = [FONT[ch] for ch in word]
    width = sum(len(g[0]) for g in glyphs) + len(glyphs) - 1
    left = (COLUMNS - width) // 2 + 1
    pixels = ["" for _ in range(6)]
    for i, g in enumerate(glyphs):
        for y in range(5):
            pixels[y] += g[y] + (" " if i < len(glyphs) - 1 else "")
    pixels[5] = " " * width
    for text_row in range(3):
        upper, lower = pixels[2 * text_row], pixels[2 * text_row + 1]
        row = []
        for a, b in zip(upper, lower):
            row.append(FULL if a == "#" and b == "#" else UPPER if a == "#" else LOWER if b == "#" else 0x20)
        screen.put(top + text_row, left, row, colours[text_row])
    return left, width


def menu():
    s = Screen(23)
    left, width = block_title(s, 2, "GRIVELHOLM", [11, 3, 1])
    shade = [LIGHT] * 6 + [MEDIUM] * 6 + [DARK] * 6
    s.put(5, left, shade + [0x20] * (width - 36) + shade[::-1], 1)
    s.put(6, 24, "the art group  -  membership application", 8)
    s.box(8, 22, 18, 58, DOUBLE, 9)
    entries = [
        ("D", "ANSI artist"),
        ("M", "Musician"),
        ("P", "Programmer"),
        ("R", "RIP artist"),
        ("A", "ASCII artist"),
        ("C", "Coder"),
        ("E", "Exit"),
    ]
    for i, (letter, what) in enumerate(entries):
        s.put(10 + i, 30, letter, 14)
        s.put(10 + i, 31, "  " + what, 7)
    s.put(20, 27, [SQUARE], 12)
    s.put(20, 29, "Press the letter of your choice", 15)
    return s


# Caption, the field it belongs to (row, column) and an answer the field must have room for.
# Each caption ends one blank before its field; a field's room runs to the blank before the
# next caption on its row, or to column 80.
FORM_CAPTIONS = [
    ("Handle:", (5, 14), "Zed/Northern Lights"),
    ("Real name:", (5, 48), "Sven-Erik Johansson-Lindqvist"),
    ("City/Town:", (6, 15), "Gothenburg"),
    ("Country:", (6, 48), "United Kingdom"),
    ("Tel:", (6, 68), "+46 31 123456"),
    ("Age:", (7, 13), "19"),
    ("Crew:", (7, 23), "ACiD, iCE, Fire"),
    ("Computer:", (7, 53), "486DX2-66, 8 MB, SVGA"),
    ("Experience in the scene:", (10, 28), "four years of ANSI, two packs with Fire"),
    ("Your best works:", (11, 25), "ZED-LOGO.ANS and NORTH.ANS in the Fire pack 12"),
    ("Why join us:", (12, 23), "your packs are the best in the north"),
    ("How you found us:", (13, 21), "a friend gave me the number of the board"),
    ("Anything else:", (14, 19), "I can draw in RIP too"),
]


def rule(screen, row, heading=""):
    """A light rule across the form, with an optional heading set into it."""
    screen.put(row, 1, [SINGLE["h"]] * (COLUMNS - 1), 9)
    if heading:
        screen.put(row, 3, " %s " % heading, 15)


def form():
    s = Screen(21)
    s.put(2, 20, [DARK, MEDIUM, LIGHT], 1)
    s.put(2, 24, "G R I V E L H O L M   application form", 11)
    s.put(2, 63, [LIGHT, MEDIUM, DARK], 1)
    rule(s, 3, "About you")
    rule(s, 9, "Your art")
    rule(s, 15)
    for caption, (row, column), _ in FORM_CAPTIONS:
        s.put(row, column - 1 - len(caption), caption, 3)
    for caption, (row, column), answer in FORM_CAPTIONS:
        # Typed at the field, the answer covers nothing drawn and leaves a blank after it.
        assert column + len(answer) - 1 <= COLUMNS, caption
        room = s.cells[row - 1][column - 1 : column + len(answer)]
        assert all(byte == 0x20 for byte, _, _ in room), caption
    # The frame of the progress bar; the bar itself (row 17, columns 5-76) stays blank.
    s.box(16, 4, 18, 77, SINGLE, 9)
    s.put(20, 3, "Type each answer and press Enter.", 7)
    s.put(21, 3, "Backspace or Left takes back a letter, Esc the whole answer.", 8)
    return s


def write(name, screen):
    data = screen.encode()
    assert data.startswith(b"\x1b[0m\x1b[2J") and len(data) < MAX_BYTES, name
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    write("appansi.ans", menu())
    write("app2an.ans", form())
