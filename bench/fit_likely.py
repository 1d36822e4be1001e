#!/usr/bin/env python3
"""How likelydups's m table was chosen, to do again: runs likelydups on boards of gen --likely
(tuning seeds only) with no threshold, prints for each scored field the share of the true pairs
that reach each level (what m measures), then searches, level by level, for the power of two
by which to scale each level's m so that the F1 of LIKELY+REVIEW at the REVIEW line (0 bits)
is best over the boards, and prints the F1 on each board before and after.

  bench/fit_likely.py BUILD_DIR [--board N,M,SEED ...] [--check N,M,SEED ...] [--dir DIR]

BUILD_DIR holds bin/likelydups and bench/gen (a release build: `bench/run --only likelydups`
makes one; --program and --gen name them elsewhere). The default boards are the tuning seeds the shipped table was fitted on (11, 12:
100,000 x 100,000; 13: 100,000 x 1,000,000) and --check those it was checked on (21, 22, 23),
about four minutes and 3 GB of scratch space. The scale found is relative to the table the
program has: put m x 2^scale into likely/weights.cpp, build, and run again until the scales
come out 0. Seeds 1000 and above are for evaluation (bench/run) and never for this.
"""

import argparse
import bisect
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

import score_likely

FIELDS = ["name", "birthday", "phone", "address"]
NOT_SCALED = {"blank", "same", "identical", "unused", "one word"}  # same: from the frequency
SCALES = [-4, -3, -2.5, -2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2]


def board_arg(text):
    n, m, seed = (int(x) for x in text.split(","))
    if seed >= 1000:
        raise argparse.ArgumentTypeError("seeds from 1000 on are kept for evaluation")
    return n, m, seed


def pairs_of(program, gen, scratch, n, m, seed):
    """{(new, old): (score, levels)} of every pair likelydups keeps, and the true pairs."""
    data = os.path.join(scratch, f"board-{n}x{m}-s{seed}")
    subprocess.run([gen, "--likely", "--out", data, "--seed",
                    str(seed), "--signups", str(n), "--index", str(m)], check=True,
                   stdout=subprocess.DEVNULL)
    run = tempfile.mkdtemp(dir=scratch)
    os.makedirs(os.path.join(run, "hostsys"))
    shutil.copyfile(os.path.join(data, "hostsys", "BBSSUP.TXT"),
                    os.path.join(run, "hostsys", "BBSSUP.TXT"))
    shutil.copyfile(os.path.join(data, "userid.dta"), os.path.join(run, "userid.dta"))
    out = subprocess.run([program, "--csv", "--review", "-10000"],
                         cwd=run, env={**os.environ, "BBS_DRIVE_C": run}, check=True,
                         capture_output=True).stdout.decode("cp437")
    truth = score_likely.read_truth(os.path.join(data, "truth.csv"), False)
    true_pairs = {k for k, (c, _) in truth.items() if c in score_likely.TRUE_CLASSES}
    pairs = {}
    for row in csv.DictReader(out.splitlines()):
        key = (int(row["new_record"]), int(row["old_record"]))
        score = float(row["score"])
        if key not in pairs or score > pairs[key][0]:
            pairs[key] = (score, tuple(row[f + "_level"] for f in FIELDS))
    shutil.rmtree(run)
    shutil.rmtree(data)
    return pairs, true_pairs


class Board:
    """A board's pairs grouped by their levels: a scale moves a group's scores as one."""

    def __init__(self, name, pairs, true_pairs):
        self.name, self.positives = name, len(true_pairs)
        groups = defaultdict(lambda: ([], []))
        for key, (score, levels) in pairs.items():
            groups[levels][0 if key in true_pairs else 1].append(score)
        self.groups = [(levels, sorted(t), sorted(f)) for levels, (t, f) in groups.items()]

    def f1(self, scale):
        tp = fp = 0
        for levels, true_scores, false_scores in self.groups:
            line = -sum(scale.get((field, level), 0) for field, level in enumerate(levels))
            tp += len(true_scores) - bisect.bisect_left(true_scores, line)
            fp += len(false_scores) - bisect.bisect_left(false_scores, line)
        precision, recall = tp / max(tp + fp, 1), tp / max(self.positives, 1)
        return 2 * precision * recall / (precision + recall) if tp else 0.0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("build", help="a release build directory")
    p.add_argument("--board", type=board_arg, action="append", help="N,M,SEED to fit on")
    p.add_argument("--check", type=board_arg, action="append", help="N,M,SEED to check on")
    p.add_argument("--dir", help="scratch directory (default: a new one, removed after)")
    p.add_argument("--program", help="likelydups (default: BUILD_DIR/bin/likelydups)")
    p.add_argument("--gen", help="gen (default: BUILD_DIR/bench/gen)")
    args = p.parse_args(argv)
    program = args.program or os.path.join(args.build, "bin", "likelydups")
    gen = args.gen or os.path.join(args.build, "bench", "gen")
    fit = args.board or [(100000, 100000, 11), (100000, 100000, 12), (100000, 1000000, 13)]
    check = args.check or [(100000, 100000, 21), (100000, 100000, 22), (100000, 1000000, 23)]
    scratch = os.path.abspath(args.dir or tempfile.mkdtemp(prefix="fit-likely-"))
    boards, shares = [], defaultdict(Counter)
    for n, m, seed in fit + check:
        pairs, true_pairs = pairs_of(program, gen, scratch, n, m, seed)
        boards.append(Board(f"{n}x{m} seed {seed}", pairs, true_pairs))
        if (n, m, seed) in fit:
            for key in true_pairs & pairs.keys():
                for field, level in zip(FIELDS, pairs[key][1]):
                    shares[field][level] += 1
    if not args.dir:
        shutil.rmtree(scratch, ignore_errors=True)
    fitted = boards[:len(fit)]
    print("Shares of the true pairs by level (m), where neither value is blank:")
    for field in FIELDS:
        counted = {k: v for k, v in shares[field].items() if k not in ("blank", "identical")}
        total = sum(counted.values()) or 1
        print(f"  {field:9}" + ", ".join(f"{level} {100 * v / total:.2f}%"
                                        for level, v in sorted(counted.items(), key=lambda kv: -kv[1])))
    levels = sorted({(f, l) for b in fitted for lv, _, _ in b.groups for f, l in enumerate(lv)
                     if l not in NOT_SCALED})
    scale = {}
    mean = lambda s: sum(b.f1(s) for b in fitted) / len(fitted)
    for _ in range(3):
        for key in levels:
            best, best_value = mean(scale), scale.get(key, 0)
            for value in SCALES:
                trial = {**scale, key: value}
                if mean(trial) > best + 1e-5:
                    best, best_value = mean(trial), value
            scale[key] = best_value
    print("Scale of m (m x 2^scale) that makes F1 best at the REVIEW line:")
    for (field, level), value in sorted(scale.items()):
        if value:
            print(f"  {FIELDS[field]} {level}: {value:+g}")
    print("F1 of LIKELY+REVIEW, now and with the scales (* fitted on):")
    for i, b in enumerate(boards):
        print(f"  {b.name}{' *' if i < len(fit) else '  '}  {b.f1({}):.4f} -> {b.f1(scale):.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
