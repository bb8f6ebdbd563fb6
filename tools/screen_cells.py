#!/usr/bin/env python3
"""The cells a screen file must leave when the program shows it as the menu: read off the
file's bytes the way the DOS console driver draws them, on a blank 80 x 25 screen (spaces in
attribute 7, the cursor at 1,1), followed by the line end the console channel adds.

Written apart from the program's own driver, so that the two can check each other; it knows
only what scene art uses (CSI m, H, f, A-D, J, K, s, u, h/l of mode 7) and fails on anything
else. The SAUCE record and comment block at the file's end, and anything after a 0x1A, are
metadata.

    tools/screen_cells.py FILE > tests/data/screens/NAME.cells

(tests/data/art/make_fixtures.py runs it for each of the tests' own fixtures.)

Output: a line "# bit7 blink|bright-background cursor ROW COLUMN", then 25 lines of 80
cells, each four hex digits: the CP437 byte, then the attribute byte."""
import re, sys

data = open(sys.argv[1], 'rb').read()
# Where the art ends: the SAUCE layout, from the end of the file.
end = len(data)
ice = False
if len(data) >= 128 and data[-128:-121] == b'SAUCE00':
    rec = data[-128:]
    end -= 128
    n = rec[104]
    if n and end >= 5 + 64 * n and data[end - 5 - 64 * n:end - 64 * n] == b'COMNT':
        end -= 5 + 64 * n
    ice = rec[94] == 1 and (rec[105] & 1) == 1
art = data[:end]
eof = art.find(b'\x1a')
if eof >= 0:
    art = art[:eof]  # nothing after the mark in these files but metadata
art += b'\r\n'

R, C = 25, 80
scr = [[(0x20, 7) for _ in range(C)] for _ in range(R)]
row, col = 0, 0
fg, bg, bold, blink, rev, conc = 7, 0, False, False, False, False
wrap = True
saved = (0, 0)
ANSI2PC = [0, 4, 2, 6, 1, 5, 3, 7]

def attr():
    f, b = ANSI2PC[fg], ANSI2PC[bg]
    if rev: f, b = b, f
    br = 8 if bold else 0
    if conc: f, br = b, 0
    return f | br | (b << 4) | (0x80 if blink else 0)

def scroll():
    del scr[0]
    scr.append([(0x20, attr()) for _ in range(C)])

def lf():
    global row
    if row < R - 1: row += 1
    else: scroll()

i = 0
while i < len(art):
    b = art[i]
    if b == 0x1b and i + 1 < len(art) and art[i + 1] == ord('['):
        m = re.compile(rb'\x1b\[([0-9;<=>?]*)([ -/]*)([@-~])').match(art, i)
        assert m, art[i:i + 20]
        params, inter, final = m.group(1), m.group(2), chr(m.group(3)[0])
        i = m.end()
        assert len(params) + len(inter) + 1 <= 64
        if inter: continue
        priv = params[:1] in (b'<', b'=', b'>', b'?')
        ps = [int(p) if p else 0 for p in params.lstrip(b'<=>?').split(b';')] if params.lstrip(b'<=>?') else []
        if final in 'hl':
            if 7 in ps: wrap = final == 'h'
            continue
        if priv: continue
        n = max(1, ps[0] if ps else 0)
        if final in 'Hf':
            row = min(max((ps[0] if ps else 0), 1), R) - 1
            col = min(max((ps[1] if len(ps) > 1 else 0), 1), C) - 1
        elif final == 'A': row = max(0, row - n)
        elif final == 'B': row = min(R - 1, row + n)
        elif final == 'C': col = min(C - 1, col + n)
        elif final == 'D': col = max(0, col - n)
        elif final == 'J':
            scr = [[(0x20, attr()) for _ in range(C)] for _ in range(R)]; row, col = 0, 0
        elif final == 'K':
            for c in range(col, C): scr[row][c] = (0x20, attr())
        elif final == 's': saved = (row, col)
        elif final == 'u': row, col = saved
        elif final == 'm':
            for p in (ps or [0]):
                if p == 0: fg, bg, bold, blink, rev, conc = 7, 0, False, False, False, False
                elif p == 1: bold = True
                elif p == 5: blink = True
                elif p == 7: rev = True
                elif p == 8: conc = True
                elif 30 <= p <= 37: fg = p - 30
                elif 40 <= p <= 47: bg = p - 40
        continue
    assert b != 0x1b, 'lone escape'
    i += 1
    if b == 0x0d: col = 0
    elif b == 0x0a: lf()
    elif b == 0x08: col = max(0, col - 1)
    elif b == 0x09: col = min(C - 1, col // 8 * 8 + 8)
    elif b == 0x07: pass
    else:
        scr[row][col] = (b, attr())
        if col < C - 1: col += 1
        elif wrap:
            col = 0; lf()

print('# bit7', 'bright-background' if ice else 'blink', 'cursor', row + 1, col + 1)
for r in scr:
    print(''.join('%02X%02X' % cell for cell in r))
