#!/usr/bin/env python3
"""Runs gmninfo over the GMN corpus, compares with the reference results and
fails when an agreement figure is below its floor."""
import argparse
import pathlib
import re
import subprocess
import sys

FLOORS = {"parse": 100.0, "duration": 95.0, "voice1": 95.0, "midi": 90.0}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gmninfo", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--compare", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    corpus = pathlib.Path(a.corpus)
    if not (corpus / "reference.jsonl").is_file():
        # The reference corpus sits beside the checkout, not in it: without it there is nothing
        # to agree with, and the test reports itself skipped (not passed) with the path it looked at.
        print("skipped: no reference corpus at", corpus)
        return 77
    files = sorted(str(p) for p in corpus.rglob("*.gmn"))
    if not files:
        print("no .gmn files under", corpus)
        return 1
    with open(a.out, "w") as out:
        r = subprocess.run([a.gmninfo, "--root", str(corpus)] + files, stdout=out, timeout=240)
    # 1 only says that some files did not parse; their lines are compared like the others.
    if r.returncode not in (0, 1):
        print("gmninfo failed with code", r.returncode)
        return 1
    res = subprocess.run([sys.executable, a.compare, str(corpus / "reference.jsonl"), a.out, "--show", "40"],
                         capture_output=True, text=True, timeout=120)
    print(res.stdout, end="")
    failed = False
    for key, floor in FLOORS.items():
        m = re.search(r"^%s: (\d+)/(\d+) \(([\d.]+)%%\)" % key, res.stdout, re.M)
        if not m:
            print("missing figure:", key)
            failed = True
            continue
        ok, total = int(m.group(1)), int(m.group(2))
        pct = 100.0 * ok / total if total else 100.0
        if pct + 1e-9 < floor:
            print("%s agreement %.1f%% is below %.0f%%" % (key, pct, floor))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
