#!/usr/bin/env python3
"""Compares two builds of one Windows artifact (.zip, .msi) and names what differs.

    scripts/compare-builds.py FIRST SECOND

Exits 0 when the two files are bit for bit the same. Otherwise it prints every member that
differs, down to the innermost one it can open (a zip entry and its time or attributes, an MSI
table or stream), and for a Windows executable the header fields that differ, and exits 1.
Debian packages are compared by diffoscope, which reads every layer of them.
"""
import hashlib
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


def pe_fields(data):
    """The PE header fields that carry times and checksums, or None if not a PE file."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    optional = pe + 24
    return {
        "TimeDateStamp": struct.unpack_from("<I", data, pe + 8)[0],
        "CheckSum": struct.unpack_from("<I", data, optional + 64)[0],
    }


def explain_bytes(name, a, b, out):
    fa, fb = pe_fields(a), pe_fields(b)
    detail = ""
    if fa and fb:
        changed = [f"{k} {fa[k]:#x} / {fb[k]:#x}" for k in fa if fa[k] != fb[k]]
        if changed:
            detail = " (PE header: " + ", ".join(changed) + ")"
    offsets = [i for i, (x, y) in enumerate(zip(a, b)) if x != y]
    if len(a) != len(b):
        out.append(f"{name}: contents differ, {len(a)} / {len(b)} bytes, first at byte "
                   f"{offsets[0] if offsets else min(len(a), len(b))}{detail}")
        return
    runs = []
    for i in offsets:
        if runs and i - runs[-1][1] <= 8:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    shown = ", ".join(f"{x}-{y}" if x != y else str(x) for x, y in runs[:8])
    out.append(f"{name}: contents differ, {len(offsets)} of {len(a)} bytes, at {shown}"
               f"{' ...' if len(runs) > 8 else ''}{detail}")


def compare_zip(a, b, out):
    za, zb = zipfile.ZipFile(io.BytesIO(a)), zipfile.ZipFile(io.BytesIO(b))
    ia, ib = za.infolist(), zb.infolist()
    na, nb = [i.filename for i in ia], [i.filename for i in ib]
    if na != nb:
        if sorted(na) == sorted(nb):
            out.append("zip: the same entries in another order")
        else:
            out.append(f"zip: entries only in the first: {sorted(set(na) - set(nb))}, "
                       f"only in the second: {sorted(set(nb) - set(na))}")
    byname = {i.filename: i for i in ib}
    for x in ia:
        y = byname.get(x.filename)
        if y is None:
            continue
        for field in ("date_time", "external_attr", "create_system", "extra", "compress_type",
                      "comment"):
            if getattr(x, field) != getattr(y, field):
                out.append(f"{x.filename}: {field} {getattr(x, field)!r} / "
                           f"{getattr(y, field)!r}")
        ca, cb = za.read(x), zb.read(y)
        if ca != cb:
            explain_bytes(x.filename, ca, cb, out)
    if not out:
        out.append("zip: same entries, but the archive differs (compression or directory)")


def compare_msi(first, second, out):
    """Dumps every table and stream with msitools' msidump and compares the dumps."""
    if not shutil.which("msidump"):
        out.append("msi: differs (msidump, package msitools, is needed to say where)")
        return
    with tempfile.TemporaryDirectory() as tmp:
        dumps = []
        for i, path in enumerate((first, second)):
            d = os.path.join(tmp, str(i))
            os.mkdir(d)
            subprocess.run(["msidump", "--directory", d, "--tables", "--streams",
                            "--signature", os.path.abspath(path)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            info = subprocess.run(["msiinfo", "suminfo", os.path.abspath(path)],
                                  capture_output=True, text=True).stdout
            with open(os.path.join(d, "_SummaryInformation.txt"), "w") as f:
                f.write(info)
            dumps.append(d)
        files = set()
        for d in dumps:
            for root, _, names in os.walk(d):
                files.update(os.path.relpath(os.path.join(root, n), d) for n in names)
        for rel in sorted(files):
            pa, pb = (os.path.join(d, rel) for d in dumps)
            if not (os.path.exists(pa) and os.path.exists(pb)):
                out.append(f"msi {rel}: only in the {'first' if os.path.exists(pa) else 'second'}")
                continue
            with open(pa, "rb") as fa, open(pb, "rb") as fb:
                ca, cb = fa.read(), fb.read()
            if ca == cb:
                continue
            if rel.endswith((".idt", ".txt")):
                la, lb = ca.decode(errors="replace").splitlines(), cb.decode(
                    errors="replace").splitlines()
                lines = [f"    {x!r} / {y!r}" for x, y in zip(la, lb) if x != y][:5]
                out.append(f"msi {rel}: differs\n" + "\n".join(lines))
            else:
                explain_bytes(f"msi {rel}", ca, cb, out)
    if not out:
        out.append("msi: same tables and streams, but the file differs (storage layout)")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    first, second = sys.argv[1:]
    with open(first, "rb") as f:
        a = f.read()
    with open(second, "rb") as f:
        b = f.read()
    if a == b:
        print(f"identical: {os.path.basename(first)} sha256 {hashlib.sha256(a).hexdigest()}")
        return 0
    out = []
    kind = os.path.splitext(first)[1].lower()
    try:
        if kind == ".zip":
            compare_zip(a, b, out)
        elif kind == ".msi":
            compare_msi(first, second, out)
        else:
            explain_bytes(os.path.basename(first), a, b, out)
    except Exception as error:  # still report the difference itself
        out.append(f"could not open the members: {error}")
    print(f"DIFFERENT: {first} (sha256 {digest(a)}...) and {second} (sha256 {digest(b)}...)")
    for line in out or ["the files differ"]:
        print("  " + line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
