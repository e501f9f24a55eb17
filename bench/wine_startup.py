#!/usr/bin/env python3
"""Start-up time and peak memory of Windows builds of RV93 under Wine, interleaved: in every
round each zip's RV93.exe (unpacked into the prefix, started with no path settings) comes up
once, in turn, on a desktop of its own (Xvfb and openbox, tests/e2e/xdesk). Start-up is the
time from the start of `wine RV93.exe` to the monitor window managed by openbox; peak memory is
the process's peak resident set (VmHWM) two seconds after that, with the logs drawn. One prefix
for all (WINEPREFIX, made first if missing), its wineserver kept running between starts, so
that what is measured is the program, not Wine's own start.

usage: bench/wine_startup.py ROUNDS NAME=ZIP [NAME=ZIP...]
"""

import os
import statistics
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import xdesk  # noqa: E402

rounds = int(sys.argv[1])
builds = [arg.split("=", 1) for arg in sys.argv[2:]]
prefix = os.environ["WINEPREFIX"]
env = {**os.environ, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
if not os.path.isdir(os.path.join(prefix, "drive_c")):
    subprocess.run(["wine", "wineboot", "--init"], env=env, check=True, capture_output=True)
exes = {}
for name, zip_path in builds:
    folder = os.path.join(prefix, "drive_c", f"bench-{name}")
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(folder)
    exes[name] = rf"C:\bench-{name}\RV93\RV93.exe"
# A server that outlives the starts: each start then costs the program's own time.
server = subprocess.Popen(["wineserver", "-p", "-f"], env=env)
results = {name: ([], []) for name in exes}
try:
    for round_ in range(rounds):
        for name, exe in exes.items():
            with xdesk.Desktop() as desktop:
                started = time.monotonic()
                program = xdesk.Program(desktop, [exe], launcher=["wine"],
                                        base_env={**desktop.program_env(), **env})
                desktop.programs.append(program)
                desktop.wait_managed("RV93f1", timeout=60)
                startup = time.monotonic() - started
                time.sleep(2)
                with open(f"/proc/{program.pid}/status") as status:
                    peak = next(int(line.split()[1]) for line in status
                                if line.startswith("VmHWM:"))
                app = xdesk.Rv93(desktop, program)
                desktop.run(["wmctrl", "-i", "-c", hex(app.monitor)])
                program.expect_exit(0)
            results[name][0].append(startup)
            results[name][1].append(peak)
            print(f"round {round_ + 1} {name}: start-up {startup * 1000:.0f} ms, "
                  f"peak {peak / 1024:.1f} MiB", flush=True)
finally:
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    server.wait(timeout=60)
for name, (startups, peaks) in results.items():
    print(f"{name}: start-up median {statistics.median(startups) * 1000:.0f} ms "
          f"({min(startups) * 1000:.0f}-{max(startups) * 1000:.0f}), peak memory median "
          f"{statistics.median(peaks) / 1024:.1f} MiB ({min(peaks) / 1024:.1f}-"
          f"{max(peaks) / 1024:.1f}), {len(startups)} starts")
