#!/usr/bin/env python3
"""Which of a Wayland client's top-level windows its compositor shows, read from the client's
protocol log (WAYLAND_DEBUG=client on its standard error).

A toplevel counts as shown once the client has acknowledged the compositor's first configure,
committed a buffer to its surface, and the compositor has answered both ways a compositor
answers only for a surface it maps: the surface entered an output, and a frame callback
committed with the buffer was done (the compositor drew the frame).

usage: shown_toplevels.py LOG [--want TITLE,... --wait SECONDS --pid PID]
       shown_toplevels.py LOG --keys N [--wait SECONDS --pid PID]
       shown_toplevels.py LOG --activated
Without --want it prints the shown titles. With it, it waits (at most SECONDS, while PID lives)
until every wanted title is shown; exit code 0 when they all are, 1 when not, with the reason.
With --keys it waits until the client has been sent N key presses and prints, for each, the
title of the window that had the keyboard focus. With --activated it prints the titles whose
last configure carried the activated state.
"""
import argparse
import os
import re
import sys
import time

# libwayland 1.21 (Debian 12) writes "wl_surface@7"; 1.23 (Debian 13) writes "wl_surface#7" and
# may put the event queue's name in braces after the time. The time is milliseconds
# ("[ 1234567.890]") up to 1.25, the time of day ("[02:58:29.676828]") from 1.26.
LINE = re.compile(r"^\[\s*(?:\d+\.\d+|\d{2}:\d{2}:\d{2}\.\d+)\]\s*(?:\{[^}]*\}\s*)?"
                  r"(->)?\s*(\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")
NEW_ID = re.compile(r"new id (\w+)[@#](\d+)")
# libwayland writes an array by its size alone, so a configure's states cannot be read from the
# log. The program asks for no state but the one the compositor gives (activated; Qt asks for no
# maximised, full-screen or tiled window here): a configure with any state is the activated one.
OBJECT = re.compile(r"(\w+)[@#](\d+)")


class Surface:
    def __init__(self):
        self.acked = False      # its xdg_surface acknowledged a configure
        self.buffer = False     # a buffer is attached (pending or current)
        self.mapped = False     # committed with a buffer after the acknowledgement
        self.entered = False    # the compositor put it on an output
        self.frames = set()     # frame callbacks requested and not yet committed
        self.waiting = set()    # frame callbacks committed with a buffer after mapping
        self.drawn = False      # one of those was done


def read(path):
    surfaces = {}               # wl_surface id -> Surface
    xdg_to_surface = {}         # xdg_surface id -> wl_surface id
    toplevel_to_xdg = {}        # xdg_toplevel id -> xdg_surface id
    titles = {}                 # xdg_toplevel id -> title
    callbacks = {}              # wl_callback id -> wl_surface id, once committed
    states = {}                 # xdg_toplevel id -> whether its last configure carried states
    focus = None                # wl_surface id with the keyboard focus
    keys = []                   # for each key pressed, the title of the focused toplevel
    errors = []

    def title_of(surface):
        for toplevel, xdg in toplevel_to_xdg.items():
            if xdg_to_surface.get(xdg) == surface:
                return titles.get(toplevel)
        return None

    with open(path, errors="replace") as log:
        for line in log:
            m = LINE.match(line)
            if not m:
                continue
            request, iface, oid, message, args = m.groups()
            oid = int(oid)
            new = NEW_ID.search(args)
            if request and iface == "wl_compositor" and message == "create_surface" and new:
                surfaces[int(new.group(2))] = Surface()
            elif request and iface == "xdg_wm_base" and message == "get_xdg_surface" and new:
                target = [int(i) for t, i in OBJECT.findall(args) if t == "wl_surface"]
                if target:
                    xdg_to_surface[int(new.group(2))] = target[0]
            elif request and iface == "xdg_surface" and message == "get_toplevel" and new:
                toplevel_to_xdg[int(new.group(2))] = oid
            elif request and iface == "xdg_toplevel" and message == "set_title":
                titles[oid] = args.strip().strip('"')
            elif request and iface == "xdg_toplevel" and message == "destroy":
                titles.pop(oid, None)
                toplevel_to_xdg.pop(oid, None)
            elif request and iface == "xdg_surface" and message == "ack_configure":
                s = surfaces.get(xdg_to_surface.get(oid))
                if s:
                    s.acked = True
            elif iface == "wl_surface" and oid in surfaces:
                s = surfaces[oid]
                if request and message == "attach":
                    s.buffer = not args.startswith("nil")
                elif request and message == "frame" and new:
                    s.frames.add(int(new.group(2)))
                elif request and message == "commit":
                    if s.acked and s.buffer:
                        s.mapped = True
                        for c in s.frames:
                            callbacks[c] = oid
                    elif not s.buffer:
                        s.mapped = s.drawn = False
                    s.frames = set()
                elif request and message == "destroy":
                    del surfaces[oid]
                elif not request and message == "enter":
                    s.entered = True
                elif not request and message == "leave":
                    s.entered = False
            elif not request and iface == "wl_callback" and message == "done":
                s = surfaces.get(callbacks.pop(oid, None))
                if s and s.mapped:
                    s.drawn = True
            elif not request and iface == "xdg_toplevel" and message == "configure":
                states[oid] = not args.endswith("array[0]")
            elif not request and iface == "wl_keyboard" and message in ("enter", "leave"):
                target = [int(i) for t, i in OBJECT.findall(args) if t == "wl_surface"]
                focus = target[0] if message == "enter" and target else None
            elif not request and iface == "wl_keyboard" and message == "key":
                if args.replace(" ", "").endswith(",1"):
                    keys.append(title_of(focus) if focus is not None else None)
            elif not request and iface == "wl_display" and message == "error":
                errors.append(line.strip())
    shown = set()
    for toplevel, title in titles.items():
        s = surfaces.get(xdg_to_surface.get(toplevel_to_xdg.get(toplevel)))
        if s and s.mapped and s.entered and s.drawn:
            shown.add(title)
    activated = {titles[t] for t, on in states.items() if on and t in titles}
    return shown, set(titles.values()), errors, activated, keys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--want", default="")
    parser.add_argument("--wait", type=float, default=0)
    parser.add_argument("--pid", type=int)
    parser.add_argument("--keys", type=int, default=0)
    parser.add_argument("--activated", action="store_true")
    opts = parser.parse_args()
    want = {t for t in opts.want.split(",") if t}
    deadline = time.monotonic() + opts.wait
    while True:
        shown, created, errors, activated, keys = (
            read(opts.log) if os.path.exists(opts.log) else (set(), set(), [], set(), []))
        if errors:
            sys.exit("the compositor reported a protocol error: " + "; ".join(errors))
        if opts.activated:
            print("\n".join(sorted(activated)))
            return
        if opts.keys:
            if len(keys) >= opts.keys:
                print("\n".join(str(title) for title in keys[:opts.keys]))
                return
        elif not want:
            print("\n".join(sorted(shown)))
            return
        elif want <= shown:
            print("shown: " + ", ".join(sorted(want)))
            return
        alive = True
        if opts.pid:
            try:
                os.kill(opts.pid, 0)
            except ProcessLookupError:
                alive = False
        if not alive or time.monotonic() >= deadline:
            reason = "the program ended" if not alive else f"not within {opts.wait:g} s"
            if opts.keys:
                sys.exit(f"{reason}: {len(keys)} of {opts.keys} key presses received")
            sys.exit(f"{reason}: shown {sorted(shown)}, toplevels created {sorted(created)}, "
                     f"wanted {sorted(want)}")
        time.sleep(0.1)


if __name__ == "__main__":
    main()
