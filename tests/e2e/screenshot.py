"""Takes the picture of the program for the README: one warning, acknowledged, and one alarm,
still flashing. Not a test; run by hand after a change to the windows' look.

usage: screenshot.py PATH-TO-RV93 OUTPUT.png
"""

import sys

import xdesk
from xdesk import RED, wait_for

PROGRAM, OUTPUT = sys.argv[1], sys.argv[2]
MARGIN = 12


def main():
    with xdesk.Desktop() as desktop:
        program = desktop.start([PROGRAM])
        app = xdesk.Rv93(desktop, program)
        wait_for("the monitor to be active", lambda: desktop.is_active(app.monitor))
        window_colour = app.area("RV93fAlarms").background

        # A warning of 42, its last steps right after a tick (the alarms log's flash shows
        # the ticks), then acknowledged.
        desktop.keys("End")
        app.wait_area("RV93fAlarms", "the alarm", lambda c: c.shows(RED, window_colour))
        desktop.keys("Home", *["Right"] * 30)
        app.wait_phase_change("RV93fAlarms")
        desktop.keys(*["Right"] * 12)
        app.wait_area("RV93fWarnings", "the warning", lambda c: not c.uniform)
        app.acknowledge("RV93fWarnings", window_colour)
        app.wait_area("RV93fAlarms", "the red phase", lambda c: c.shows(RED, window_colour))

        frames = []
        for window in app.ids.values():
            g = desktop.geometry(window)
            e = desktop.frame_extents(window)
            frames.append((g["x"] - e["left"], g["y"] - e["top"],
                           g["x"] + g["width"] + e["right"], g["y"] + g["height"] + e["bottom"]))
        left = min(f[0] for f in frames) - MARGIN
        top = min(f[1] for f in frames) - MARGIN
        right = max(f[2] for f in frames) + MARGIN
        bottom = max(f[3] for f in frames) + MARGIN
        desktop.save_screenshot(OUTPUT, (left, top, right - left, bottom - top))
        print(f"saved {OUTPUT}: {right - left}x{bottom - top}")


if __name__ == "__main__":
    main()
