"""How far apart two pictures of one frame are, and whether that is within
what two GL paths make of the same scene.

Mesa's rasteriser and the browser's (WebGL through the GL emulation, on
SwiftShader) differ in detail: edges a pixel over, lighting and texture
filtering a few levels apart. They do not differ in content. So the pictures
are compared in blocks of 8x8 pixels, on the mean of each pixel's largest
channel difference: a block along a shifted edge or with a little colour
drift stays low, while a block where something is that is not in the other
picture (an object moved, a different digit in the count) goes high."""

BLOCK = 8
# The limits: no block's mean difference above BLOCK_LIMIT, and the whole
# picture's mean difference below MEAN_LIMIT.
BLOCK_LIMIT = 32.0
MEAN_LIMIT = 12.0


def difference(a, b):
    """Per-pixel largest channel difference of two RGB byte strings."""
    return [max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) for i in range(0, len(a), 3)]


def compare(a, b, width, height):
    """(mean difference, largest block mean, where that block is)."""
    if len(a) != width * height * 3 or len(b) != len(a):
        raise ValueError("the pictures are not both %dx%d RGB" % (width, height))
    d = difference(a, b)
    worst, at = 0.0, (0, 0)
    for by in range(0, height - BLOCK + 1, BLOCK):
        for bx in range(0, width - BLOCK + 1, BLOCK):
            total = 0
            for y in range(by, by + BLOCK):
                row = y * width
                total += sum(d[row + bx:row + bx + BLOCK])
            mean = total / (BLOCK * BLOCK)
            if mean > worst:
                worst, at = mean, (bx, by)
    return sum(d) / len(d), worst, at


def within(figures):
    mean, worst, _ = figures
    return mean < MEAN_LIMIT and worst <= BLOCK_LIMIT
