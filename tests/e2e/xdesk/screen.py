"""The screen read as an operator sees it: screenshots and the colours of a text area on them."""

import re
import subprocess

from .waiting import TIMEOUT, check


class Image:
    """A screenshot: 24-bit RGB rows, read from ImageMagick's PPM output."""

    def __init__(self, data):
        fields = []
        at = 0
        while len(fields) < 4:
            while data[at : at + 1].isspace():
                at += 1
            if data[at : at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end : end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        check(fields[0] == b"P6" and fields[3] == b"255", "screenshot is not an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1 : at + 1 + 3 * self.width * self.height]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at : at + 3])

    def colours(self, rect):
        """Count of each colour in rect = (x, y, width, height), in screen coordinates."""
        x, y, w, h = rect
        counts = {}
        for row in range(y, y + h):
            start = 3 * (row * self.width + x)
            line = self.pixels[start : start + 3 * w]
            for i in range(0, len(line), 3):
                colour = (line[i], line[i + 1], line[i + 2])
                counts[colour] = counts.get(colour, 0) + 1
        return counts


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def luminance(colour):
    """WCAG 2 relative luminance of an sRGB colour."""
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """WCAG 2 contrast ratio of two colours, 1 to 21."""
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class AreaColours:
    """What a text area shows: its background (the colour most of it has) and its text."""

    def __init__(self, counts):
        self.counts = counts
        self.background = max(counts, key=counts.get)
        others = {c: n for c, n in counts.items() if c != self.background}
        self.text_pixels = sum(others.values())
        # Antialiased glyphs blend into the background; their cores are the text colour itself.
        self.text = max(others, key=lambda c: distance(c, self.background)) if others else None

    @property
    def uniform(self):
        return self.text_pixels == 0

    def shows(self, background, text):
        return (
            self.background == background
            and self.text is not None
            and distance(self.text, text) <= 48
        )

    def __repr__(self):
        return f"background {self.background}, text {self.text} ({self.text_pixels} pixels)"


class ScreenReading:
    """Mixed into Desktop, whose env() it uses."""

    def screenshot(self):
        if self.session:
            return self._composed_screenshot()
        return Image(self._window_image("root"))

    def _window_image(self, window):
        return subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                              env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT, check=True).stdout

    def _composed_screenshot(self):
        """The screen of an Xwayland, whose root window holds no picture (each top-level window
        has its own, which the compositor puts together): each viewable top-level window's,
        with its frame, where the X server places it, in stacking order; black where none
        is."""
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                              check=True).stdout.decode(errors="replace")
        root = subprocess.run(["xwininfo", "-root"], env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT,
                              check=True).stdout.decode(errors="replace")
        width = int(re.search(r"Width: (\d+)", root).group(1))
        height = int(re.search(r"Height: (\d+)", root).group(1))
        canvas = bytearray(3 * width * height)
        # xwininfo lists the children top first.
        children = re.findall(
            r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", tree, re.M)
        for window, w, h, x, y in reversed(children):
            w, h, x, y = int(w), int(h), int(x), int(y)
            if w <= 1 or h <= 1 or x >= width or y >= height or x + w <= 0 or y + h <= 0:
                continue
            try:
                if not self.viewable(int(window, 16)):
                    continue
                image = Image(self._window_image(window))
            except (subprocess.CalledProcessError, RuntimeError):
                continue    # unmapped or gone meanwhile
            left, right = max(x, 0), min(x + image.width, width)
            for row in range(max(y, 0), min(y + image.height, height)):
                source = 3 * ((row - y) * image.width + (left - x))
                canvas[3 * (row * width + left) : 3 * (row * width + right)] = \
                    image.pixels[source : source + 3 * (right - left)]
        return Image(b"P6 %d %d 255\n" % (width, height) + bytes(canvas))

    def save_screenshot(self, path, rect):
        x, y, w, h = rect
        if self.session:
            shot = self.screenshot()
            rows = b"".join(shot.pixels[3 * (row * shot.width + x) : 3 * (row * shot.width + x + w)]
                            for row in range(y, y + h))
            subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (w, h) + rows,
                           env=self.env(), check=True, timeout=TIMEOUT)
            return
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        path], env=self.env(), check=True, timeout=TIMEOUT)
