#!/usr/bin/env python3
"""Writes the shipped arena, Resources/mapdata.

A closed box of 32 x 15 x 32 cells of 64 units (x columns, y rows, z depth): a floor three
cells thick (top at y 192, just under the ground spawns), walls all round, a ceiling at row 14
(y 896, clear of a jump from the platforms). Under each high spawn, in the middle of a side,
stands a platform with its top at y 576, reached from the floor by a stair of five one-cell
steps (a jump rises 138 units). The middle holds a pillar, four short walls and four blocks
as cover.

Usage: tools/mkarena.py [output]   (default: Resources/mapdata beside this folder)
"""
import os
import sys

COLUMNS, ROWS, DEPTH = 32, 15, 32
FLOOR_TOP_ROW = 2     # rows 0..2 solid: top face at y 192
PLATFORM_TOP_ROW = 8  # top face at y 576
CEILING_ROW = ROWS - 1

solid = [[[False] * DEPTH for _ in range(ROWS)] for _ in range(COLUMNS)]


def fill(cols, rows, depths):
    for i in cols:
        for j in rows:
            for k in depths:
                solid[i][j][k] = True


def span(a, b):
    return range(a, b + 1)


def above_floor(top_row):
    return span(FLOOR_TOP_ROW + 1, top_row)


# Shell.
fill(span(0, COLUMNS - 1), span(0, FLOOR_TOP_ROW), span(0, DEPTH - 1))
fill(span(0, COLUMNS - 1), [CEILING_ROW], span(0, DEPTH - 1))
fill([0, COLUMNS - 1], span(0, ROWS - 1), span(0, DEPTH - 1))
fill(span(0, COLUMNS - 1), span(0, ROWS - 1), [0, DEPTH - 1])

# Platforms against the middle of each wall, 6 cells wide and 3 deep, and their stairs:
# 4 cells wide, one step per cell away from the wall, tops at 512, 448, 384, 320, 256.
plat = above_floor(PLATFORM_TOP_ROW)
fill(span(13, 18), plat, span(1, 3))    # north (z low), spawn 0
fill(span(13, 18), plat, span(28, 30))  # south (z high), spawn 2
fill(span(1, 3), plat, span(13, 18))    # west (x low), spawn 1
fill(span(28, 30), plat, span(13, 18))  # east (x high), spawn 3
for n in range(5):
    top = above_floor(PLATFORM_TOP_ROW - 1 - n)
    fill(span(14, 17), top, [4 + n])
    fill(span(14, 17), top, [27 - n])
    fill([4 + n], top, span(14, 17))
    fill([27 - n], top, span(14, 17))

# Cover: a pillar 4 cells high in the centre, four walls and four blocks 3 cells high.
fill(span(15, 16), above_floor(6), span(15, 16))
cover = above_floor(5)
fill(span(14, 17), cover, [12])
fill(span(14, 17), cover, [19])
fill([12], cover, span(14, 17))
fill([19], cover, span(14, 17))
for i in (9, 21):
    for k in (9, 21):
        fill(span(i, i + 1), cover, span(k, k + 1))

# Every line ends in a blank: line feeds vanish when the file is read, and the last
# number of a line would fuse with the first of the next.
out = [f"{COLUMNS} {ROWS} {DEPTH} \n"]
for i in range(COLUMNS):
    for j in range(ROWS):
        out.append("".join(f"{int(solid[i][j][k])} 0 " for k in range(DEPTH)) + "\n")

if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
    sys.exit(__doc__)
path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "mapdata")
with open(path, "w", newline="\n") as f:
    f.writelines(out)
