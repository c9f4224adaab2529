# Pictures for the window smoke tests: the program's own (a BMP that
# KORVELIN_SNAPSHOT saves on SIGUSR1) and the X server's screen (xwd).
# shots.py FOLDER EXPRESSION: whether the expression holds (exit 0) or not
# (exit 1); Shot("name") is FOLDER/name.bmp, Screen("name") FOLDER/name.xwd.
import functools, struct, sys

folder = "."


class Shot:
    def __init__(self, name):
        d = open(f"{folder}/{name}.bmp", "rb").read()
        self.d, self.off = d, struct.unpack("<I", d[10:14])[0]
        self.w, h = struct.unpack("<ii", d[18:26])
        # Rows stand bottom up unless the height is negative.
        self.h, self.bottom_up = abs(h), h > 0

    def px(self, x, y):
        sy = (self.h - 1 - y) if self.bottom_up else y
        i = self.off + (sy * self.w + x) * 4
        return self.d[i + 2], self.d[i + 1], self.d[i]

    def region(self, x0, y0, x1, y1):
        return [self.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def cells(self, c0, r0, c1, r1):
        # Text cells are 8 x 16 pixels of the 640 x 400 picture.
        sx, sy = self.w // 640, self.h // 400
        return self.region(c0 * 8 * sx, r0 * 16 * sy, c1 * 8 * sx, r1 * 16 * sy)


class Screen:
    def __init__(self, name):
        d = open(f"{folder}/{name}.xwd", "rb").read()
        f = struct.unpack(">25I", d[:100])
        size, self.w, self.h, order, bpp, self.line, colours = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
        self.d, self.off, self.n = d, size + colours * 12, bpp // 8
        self.end = "little" if order == 0 else "big"

    def px(self, x, y):
        i = self.off + y * self.line + x * self.n
        v = int.from_bytes(self.d[i:i + self.n], self.end)
        return (v >> 16) & 255, (v >> 8) & 255, v & 255


def differ(a, b, x0, y0, x1, y1):
    """How many pixels of the region differ between two pictures."""
    return sum(a.px(x, y) != b.px(x, y) for y in range(y0, y1) for x in range(x0, x1))


def pointer_at(s, x, y):
    # The arrow's rows 1..6 below the hot spot: 1..6 pixels of one colour
    # from x + 1, with other colours on both sides.
    c = s.px(x + 1, y + 1)
    for k in range(1, 7):
        row = [s.px(x + i, y + k) for i in range(1, k + 1)]
        if any(p != c for p in row) or s.px(x, y + k) == c or s.px(x + k + 1, y + k) == c:
            return False
    return True


def shows(screen, picture, wx, wy, ww, wh):
    """Whether the window at (wx, wy), ww x wh on the screen, shows the
    picture as the window front end places it: at the largest whole multiple
    that fits, centred (from the top left corner when it does not fit)."""
    pw, ph = picture.w, picture.h
    k = max(1, min(ww // pw, wh // ph))
    ox, oy = max(0, (ww - pw * k) // 2), max(0, (wh - ph * k) // 2)
    bad = seen = 0
    for y in range(0, ph, 3):
        for x in range(0, pw, 3):
            for d in (0, k - 1):
                X, Y = ox + x * k + d, oy + y * k + d
                if X >= ww or Y >= wh or wx + X >= screen.w or wy + Y >= screen.h:
                    continue
                seen += 1
                bad += screen.px(wx + X, wy + Y) != picture.px(x, y)
    # A blink between the two pictures changes a cell or two, a misplaced
    # picture nearly everything.
    print(f"scale {k} at {ox},{oy}: {bad} of {seen} differ")
    return seen > 1000 and bad < 100


if __name__ == "__main__":
    folder = sys.argv[1]
    # Each picture read once, however often the expression names it.
    names = {"Shot": functools.cache(Shot), "Screen": functools.cache(Screen),
             "differ": differ, "pointer_at": pointer_at, "shows": shows}
    sys.exit(0 if eval(sys.argv[2], names) else 1)
