"""Runs a script's tests in order, each on desktops of its own, and says which failed."""

import signal
import sys
import traceback

from .waiting import log


def _terminated(signum, _frame):
    # CTest's timeout and Ctrl+C end the script; the desktops' tear-down still runs.
    raise SystemExit(f"ended by signal {signum}")


def run_tests(tests):
    """Runs each (name, function) in order; exits non-zero if any failed."""
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGINT, _terminated)
    failed = []
    for name, function in tests:
        log(f"--- {name}")
        try:
            function()
            log(f"PASS {name}")
        except Exception:
            traceback.print_exc(file=sys.stdout)
            log(f"FAIL {name}")
            failed.append(name)
    if failed:
        log("failed: " + ", ".join(failed))
        sys.exit(1)
