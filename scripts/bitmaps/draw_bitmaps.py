#!/usr/bin/env python3
"""Draws the 25 instruction pictures that Verrin.dll carries for its hosts.

Each picture is a 144 x 144, 4-bit, bottom-up Windows bitmap in the standard
16-colour palette: the reference sphere on its stem in dark grey, seen from the
front right and a little above, with the sides of the floor marked F, B, L and
R; the probing directions of one group of steps as dark-green arrows and the
direction of one step as a red arrow. An arrow runs along the probe's axis and
ends where the probe ball touches the sphere. Where the sphere hides part of an
arrow or of the equator, that part is dashed, and a hidden arrow head hollow.

Standard library only, and nothing drawn depends on anything but the
constants below, so the files come out the same byte for byte on every run.
(The only maths that could differ between platforms is the last bit of sin,
cos and hypot, which would matter only for a pixel centre lying exactly on a
line's edge; the bitmaps_match_generator test would show it.)

Usage: draw_bitmaps.py OUTPUT_DIR        write the 25 .bmp files
       draw_bitmaps.py --check DIR       compare DIR's files with a fresh drawing
"""

import argparse
import math
import os
import struct
import sys

SIZE = 144
ROW_BYTES = SIZE // 2
IMAGE_BYTES = ROW_BYTES * SIZE

# The standard 16-colour palette, in the order of its indices.
PALETTE = [
    (0, 0, 0),
    (128, 0, 0),
    (0, 128, 0),
    (128, 128, 0),
    (0, 0, 128),
    (128, 0, 128),
    (0, 128, 128),
    (192, 192, 192),
    (128, 128, 128),
    (255, 0, 0),
    (0, 255, 0),
    (255, 255, 0),
    (0, 0, 255),
    (255, 0, 255),
    (0, 255, 255),
    (255, 255, 255),
]
DARK_GREEN = 2
LIGHT_GREY = 7
DARK_GREY = 8
RED = 9
WHITE = 15

# World axes, in sphere radii: x to the operator's right, y away from the
# operator (to the back), z up.
RIGHT = (1.0, 0.0, 0.0)
LEFT = (-1.0, 0.0, 0.0)
BACK = (0.0, 1.0, 0.0)
FRONT = (0.0, -1.0, 0.0)
UP = (0.0, 0.0, 1.0)
DOWN = (0.0, 0.0, -1.0)

# The view: from the front right, a little above; orthographic.
AZIMUTH = math.radians(30.0)
ELEVATION = math.radians(18.0)
SCREEN_RIGHT = (math.cos(AZIMUTH), math.sin(AZIMUTH), 0.0)
SCREEN_UP = (
    -math.sin(AZIMUTH) * math.sin(ELEVATION),
    math.cos(AZIMUTH) * math.sin(ELEVATION),
    math.cos(ELEVATION),
)
TOWARDS_VIEWER = (
    math.sin(AZIMUTH) * math.cos(ELEVATION),
    -math.cos(AZIMUTH) * math.cos(ELEVATION),
    math.sin(ELEVATION),
)

RADIUS_PX = 34.0
CENTRE_X = 72.0
CENTRE_Y = 60.0

STEM_RADIUS = 0.16
FLOOR_Z = -1.75
BASE_RADIUS = 0.7
LABEL_RADIUS = 1.4

# Arrows are shorter upright than level so that those from above fit.
LEVEL_ARROW_LENGTH = 1.05
UPRIGHT_ARROW_LENGTH = 0.82
HEAD_LENGTH = 7.0
HEAD_HALF_WIDTH = 3.5
# How far a contact point moves from the pole or side towards the side the
# probe comes from, so that the arrows of one group do not meet in one point.
SPREAD = 0.4
POLE_SPREAD = 0.5

# 5 x 7 letters for the floor.
LETTERS = {
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
}


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalise(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)


def project(p):
    """Screen position (x right, y down, in pixels) of a world point."""
    return (CENTRE_X + RADIUS_PX * dot(p, SCREEN_RIGHT), CENTRE_Y - RADIUS_PX * dot(p, SCREEN_UP))


def hidden(p):
    """Whether the sphere hides the world point p from the viewer."""
    sx = dot(p, SCREEN_RIGHT)
    sy = dot(p, SCREEN_UP)
    rest = 1.0 - sx * sx - sy * sy
    if rest <= 0.0:
        return False
    return dot(p, TOWARDS_VIEWER) < math.sqrt(rest) - 1e-6


class Canvas:
    def __init__(self):
        self.pixels = [[WHITE] * SIZE for _ in range(SIZE)]

    def set(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.pixels[y][x] = colour

    def stamp(self, x, y, radius, colour):
        """Sets the pixels whose centres lie within radius of (x, y)."""
        for py in range(int(math.floor(y - radius)), int(math.ceil(y + radius)) + 1):
            for px in range(int(math.floor(x - radius)), int(math.ceil(x + radius)) + 1):
                dx = px + 0.5 - x
                dy = py + 0.5 - y
                if dx * dx + dy * dy <= radius * radius:
                    self.set(px, py, colour)

    def line(self, a, b, radius, colour):
        """A straight line between two screen points."""
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        steps = max(1, int(math.ceil(length * 3)))
        for i in range(steps + 1):
            t = i / steps
            self.stamp(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, radius, colour)

    def curve(self, points, radius, colour, hidden_radius=0.6, halo=0.0):
        """A polyline of world points: solid where seen, dashed where the
        sphere hides it (dashes of hidden_radius; 0 leaves hidden parts out).
        A halo clears a white border round the seen parts first, so that a
        line stands clear of what it crosses."""
        samples = []
        travelled = 0.0
        for p, q in zip(points, points[1:]):
            a = project(p)
            b = project(q)
            length = math.hypot(b[0] - a[0], b[1] - a[1])
            steps = max(1, int(math.ceil(length * 3)))
            for i in range(steps):
                w = add(p, scale(add(q, scale(p, -1.0)), i / steps))
                samples.append((project(w), hidden(w), travelled))
                travelled += length / steps
        if halo > 0.0:
            for s, is_hidden, _ in samples:
                if not is_hidden:
                    self.stamp(s[0], s[1], radius + halo, WHITE)
        # Gaps wide enough to stay open between the round ends of the dashes.
        dash = 1.5 + 2.0 * hidden_radius
        period = dash + 2.0 * hidden_radius + 1.0
        for s, is_hidden, along in samples:
            if not is_hidden:
                self.stamp(s[0], s[1], radius, colour)
            elif hidden_radius > 0.0 and (along % period) < dash:
                self.stamp(s[0], s[1], hidden_radius, colour)

    def triangle(self, a, b, c, colour):
        xs = (a[0], b[0], c[0])
        ys = (a[1], b[1], c[1])

        def side(p, q, x, y):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

        area = side(a, b, c[0], c[1])
        for py in range(int(math.floor(min(ys))), int(math.ceil(max(ys))) + 1):
            for px in range(int(math.floor(min(xs))), int(math.ceil(max(xs))) + 1):
                x = px + 0.5
                y = py + 0.5
                s1 = side(a, b, x, y) * area
                s2 = side(b, c, x, y) * area
                s3 = side(c, a, x, y) * area
                if s1 >= 0 and s2 >= 0 and s3 >= 0:
                    self.set(px, py, colour)

    def letter(self, name, cx, cy, colour):
        rows = LETTERS[name]
        left = int(round(cx - 2.5))
        top = int(round(cy - 3.5))
        for j, row in enumerate(rows):
            for i, mark in enumerate(row):
                if mark == "#":
                    self.set(left + i, top + j, colour)

    def bitmap(self):
        """The picture as a .bmp file: file header, info header, palette, rows
        from the bottom up, two pixels a byte with the left one high."""
        rows = []
        for y in range(SIZE - 1, -1, -1):
            row = self.pixels[y]
            rows.append(bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)))
        image = b"".join(rows)
        assert len(image) == IMAGE_BYTES
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
        info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 4, 0, IMAGE_BYTES, 0, 0, 0, 0)
        offset = 14 + len(info) + len(palette)
        header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
        return header + info + palette + image


def circle_points(centre, u, v, radius, count=96):
    """count + 1 world points round a circle in the plane of u and v."""
    points = []
    for i in range(count + 1):
        angle = 2.0 * math.pi * i / count
        points.append(
            add(centre, add(scale(u, radius * math.cos(angle)), scale(v, radius * math.sin(angle))))
        )
    return points


def draw_stand(canvas):
    """The floor marks, the base plate, the stem, guide circles on the sphere
    and its outline."""
    floor = (0.0, 0.0, FLOOR_Z)
    for direction in (FRONT, BACK, LEFT, RIGHT):
        canvas.curve(
            [
                add(floor, scale(direction, BASE_RADIUS)),
                add(floor, scale(direction, LABEL_RADIUS - 0.3)),
            ],
            0.5,
            LIGHT_GREY,
        )
    for name, direction in (("F", FRONT), ("B", BACK), ("L", LEFT), ("R", RIGHT)):
        x, y = project(add(floor, scale(direction, LABEL_RADIUS)))
        canvas.letter(name, x, y, DARK_GREY)

    # The base plate; the stem hides the part of its rim behind it.
    towards_viewer_on_floor = normalise((TOWARDS_VIEWER[0], TOWARDS_VIEWER[1], 0.0))
    rim = circle_points(floor, RIGHT, BACK, BASE_RADIUS)
    run = []
    for p in rim:
        beside_stem = abs(dot(p, SCREEN_RIGHT)) < STEM_RADIUS
        if beside_stem and dot(p, towards_viewer_on_floor) < 0.0:
            if len(run) > 1:
                canvas.curve(run, 0.7, DARK_GREY)
            run = []
        else:
            run.append(p)
    if len(run) > 1:
        canvas.curve(run, 0.7, DARK_GREY)

    # The stem, from the front half of its foot up into the sphere.
    top_of_stem = -math.sqrt(1.0 - STEM_RADIUS * STEM_RADIUS)
    for side in (-1.0, 1.0):
        offset = scale(SCREEN_RIGHT, side * STEM_RADIUS)
        stem_top = add(offset, (0.0, 0.0, top_of_stem))
        canvas.curve([add(offset, floor), stem_top], 0.7, DARK_GREY, 0.0)
    foot = [
        p
        for p in circle_points(floor, SCREEN_RIGHT, towards_viewer_on_floor, STEM_RADIUS, 32)
        if dot(p, towards_viewer_on_floor) >= -1e-9
    ]
    canvas.curve(foot, 0.5, DARK_GREY)

    # The equator and the two upright great circles, faintly.
    centre = (0.0, 0.0, 0.0)
    canvas.curve(circle_points(centre, RIGHT, BACK, 1.0), 0.6, LIGHT_GREY)
    canvas.curve(circle_points(centre, RIGHT, UP, 1.0), 0.6, LIGHT_GREY, 0.0)
    canvas.curve(circle_points(centre, BACK, UP, 1.0), 0.6, LIGHT_GREY, 0.0)

    for py in range(SIZE):
        for px in range(SIZE):
            d = math.hypot(px + 0.5 - CENTRE_X, py + 0.5 - CENTRE_Y)
            if abs(d - RADIUS_PX) <= 0.8:
                canvas.set(px, py, DARK_GREY)


def draw_arrow(canvas, contact, direction, colour, bold):
    """An arrow along direction that ends in its head at the contact point;
    the step's own arrow is bold."""
    arrow_length = UPRIGHT_ARROW_LENGTH if direction[2] != 0.0 else LEVEL_ARROW_LENGTH
    shaft_radius = 1.3 if bold else 1.0
    head_length = HEAD_LENGTH * (1.25 if bold else 1.0)
    head_half_width = HEAD_HALF_WIDTH * (1.25 if bold else 1.0)
    start = add(contact, scale(direction, -arrow_length))
    a = project(start)
    tip = project(contact)
    length = math.hypot(tip[0] - a[0], tip[1] - a[1])
    ux = (tip[0] - a[0]) / length
    uy = (tip[1] - a[1]) / length
    # The shaft stops inside the head so that its width does not show past it.
    shaft_end = add(contact, scale(direction, -(head_length * 0.7) / length * arrow_length))
    canvas.curve([start, shaft_end], shaft_radius, colour, shaft_radius if bold else 0.6, 1.0)
    base = (tip[0] - ux * head_length, tip[1] - uy * head_length)
    left = (base[0] - uy * head_half_width, base[1] + ux * head_half_width)
    right = (base[0] + uy * head_half_width, base[1] - ux * head_half_width)
    if hidden(contact):
        # A head the sphere hides is drawn hollow.
        outline = 0.8 if bold else 0.6
        canvas.line(tip, left, outline, colour)
        canvas.line(tip, right, outline, colour)
        canvas.line(left, right, outline, colour)
    else:
        grow = 1.6
        canvas.triangle(
            (tip[0] + ux * grow, tip[1] + uy * grow),
            (left[0] - ux * grow * 0.5 - uy * grow, left[1] - uy * grow * 0.5 + ux * grow),
            (right[0] - ux * grow * 0.5 + uy * grow, right[1] - uy * grow * 0.5 - ux * grow),
            WHITE,
        )
        canvas.triangle(tip, left, right, colour)


def towards(pole, side, spread=SPREAD):
    """A point on the sphere near pole, moved a little towards side."""
    return normalise(add(pole, scale(side, spread)))


def opposite(v):
    return scale(v, -1.0)


# The probing directions of each group as (contact point, direction of the
# probe), in the order of the group's step strings.
def top_group():
    steps = [(towards(UP, s, POLE_SPREAD), opposite(s)) for s in (FRONT, BACK, LEFT, RIGHT)]
    return steps + [(UP, DOWN)]


def down_group():
    return [(s, DOWN) for s in (FRONT, BACK, LEFT, RIGHT)] + [(UP, DOWN)]


def sides_group():
    return [
        (towards(RIGHT, FRONT), BACK),
        (towards(RIGHT, BACK), FRONT),
        (towards(LEFT, BACK), FRONT),
        (towards(LEFT, FRONT), BACK),
        (LEFT, RIGHT),
    ]


def ends_group():
    return [
        (towards(FRONT, LEFT), RIGHT),
        (towards(FRONT, RIGHT), LEFT),
        (towards(BACK, LEFT), RIGHT),
        (towards(BACK, RIGHT), LEFT),
        (FRONT, BACK),
    ]


def normal_group():
    return [(s, opposite(s)) for s in (FRONT, BACK, LEFT, RIGHT, UP)]


def bottom_group():
    return [(towards(DOWN, s, POLE_SPREAD), opposite(s)) for s in (FRONT, BACK, LEFT, RIGHT)]


# (bitmap ID, file name, group, index of the red arrow in the group).
PICTURES = [
    (111, "top_front", top_group, 0),
    (112, "top_back", top_group, 1),
    (113, "top_left", top_group, 2),
    (114, "top_right", top_group, 3),
    (115, "down_front", down_group, 0),
    (116, "down_back", down_group, 1),
    (117, "down_left", down_group, 2),
    (118, "down_right", down_group, 3),
    (119, "sides_right_front", sides_group, 0),
    (120, "sides_right_back", sides_group, 1),
    (121, "sides_left_back", sides_group, 2),
    (122, "sides_left_front", sides_group, 3),
    (124, "ends_front_left", ends_group, 0),
    (125, "ends_front_right", ends_group, 1),
    (126, "ends_back_left", ends_group, 2),
    (127, "ends_back_right", ends_group, 3),
    (128, "normal_front", normal_group, 0),
    (129, "normal_back", normal_group, 1),
    (130, "normal_left", normal_group, 2),
    (131, "normal_right", normal_group, 3),
    (132, "normal_top", normal_group, 4),
    (133, "bottom_front", bottom_group, 0),
    (134, "bottom_back", bottom_group, 1),
    (135, "bottom_left", bottom_group, 2),
    (136, "bottom_right", bottom_group, 3),
]


def file_name(bitmap_id, name):
    return "%d_%s.bmp" % (bitmap_id, name)


def draw(group, chosen):
    canvas = Canvas()
    draw_stand(canvas)
    steps = group()
    # Arrows the sphere hides go first, so that seen ones lie over them.
    order = sorted(range(len(steps)), key=lambda i: (not hidden(steps[i][0]), i))
    for i in order:
        if i != chosen:
            draw_arrow(canvas, steps[i][0], steps[i][1], DARK_GREEN, False)
    draw_arrow(canvas, steps[chosen][0], steps[chosen][1], RED, True)
    return canvas.bitmap()


def all_bitmaps():
    return [
        (file_name(bitmap_id, name), draw(group, chosen))
        for bitmap_id, name, group, chosen in PICTURES
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("directory")
    args = parser.parse_args()

    pictures = all_bitmaps()
    if args.check:
        stale = []
        for name, data in pictures:
            try:
                with open(os.path.join(args.directory, name), "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name + " (missing)")
        known = set(name for name, _ in pictures)
        for name in sorted(os.listdir(args.directory)):
            if name.endswith(".bmp") and name not in known:
                stale.append(name + " (not drawn by this generator)")
        if stale:
            print("out of date: " + ", ".join(stale), file=sys.stderr)
            return 1
        return 0

    os.makedirs(args.directory, exist_ok=True)
    for name, data in pictures:
        with open(os.path.join(args.directory, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
