#!/usr/bin/env python3
"""Scores a likelydups run against the truth file of the board that bench/gen --likely wrote.

  bench/score_likely.py --truth DIR/truth.csv PAIRS [--within] [--curve FILE] [--json]

PAIRS is likedup.rpt or the output of likelydups --csv (told apart by their first line);
with --within (boards screened by likelydups --within) a pair counts in either order.
Prints, for LIKELY and for LIKELY+REVIEW, the pairs reported, true and false, precision,
recall and F1; recall per edit kind of the true pairs; and for each class of hard negative
how many of its pairs were reported ("unlisted": reported pairs the truth file does not
list at all). --curve FILE writes precision and recall at every
score threshold over the reported pairs (CSV: threshold,precision,recall,f1); --json
prints the figures as one JSON object instead of the table.

A true pair is a truth line of class duplicate or identical; every other reported pair is a
false one (the hard negatives of the truth file and any pair not in it alike).
"""

import argparse
import csv
import json
import re
import sys

TRUE_CLASSES = {"duplicate", "identical"}
HARD_NEGATIVES = ["household", "twin", "namesake", "blank"]
BANDS = ["LIKELY", "REVIEW"]


def read_truth(path, within):
    """{(new, old): (class, [edit kinds])}."""
    truth = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = pair_key(int(row["new_record"]), int(row["old_record"]), within)
            kinds = sorted({word.split(":")[0] for word in row["edits"].split()})
            truth[key] = (row["class"], kinds)
    return truth


def pair_key(new, old, within):
    return (min(new, old), max(new, old)) if within else (new, old)


def read_csv_pairs(lines):
    pairs = []
    for row in csv.DictReader(lines):
        pairs.append((row["band"].strip().upper(), float(row["score"]), int(row["new_record"]),
                      int(row["old_record"])))
    return pairs


# A pair in likedup.rpt begins with two lines:
#   LIKELY    35.75 New user 281: DAFIELD JOSEPH K
#                   Old user 3270: JOSEPH K DAFIELD
RPT_NEW = re.compile(r"^(LIKELY|REVIEW)\s+(-?\d+(?:\.\d+)?) New user (\d+):")
RPT_OLD = re.compile(r"^\s+Old user (\d+):")


def read_rpt_pairs(lines):
    pairs, pending = [], None
    for line in lines:
        m = RPT_NEW.match(line)
        if m:
            pending = (m.group(1), float(m.group(2)), int(m.group(3)))
            continue
        m = RPT_OLD.match(line)
        if pending and m:
            pairs.append((*pending, int(m.group(1))))
        pending = None
    return pairs


def read_pairs(path):
    with open(path, encoding="cp437", newline="") as f:
        lines = f.read().splitlines(keepends=True)
    if lines and lines[0].lstrip("\ufeff").startswith("band,"):
        return read_csv_pairs(lines)
    return read_rpt_pairs(lines)


def ratios(true_found, reported, positives):
    precision = true_found / reported if reported else 1.0
    recall = true_found / positives if positives else 1.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f1


def score(truth, pairs, within):
    positives = {k for k, (c, _) in truth.items() if c in TRUE_CLASSES}
    result = {"true_pairs": len(positives), "bands": {}, "kinds": {}, "hard_negatives": {}}
    seen = {}  # pair -> best band index (0 LIKELY, 1 REVIEW)
    for band, _, new, old in pairs:
        if band not in BANDS:
            continue
        key = pair_key(new, old, within)
        seen[key] = min(seen.get(key, 9), BANDS.index(band))
    for depth, name in enumerate(["LIKELY", "LIKELY+REVIEW"]):
        reported = {k for k, b in seen.items() if b <= depth}
        found = len(reported & positives)
        precision, recall, f1 = ratios(found, len(reported), len(positives))
        result["bands"][name] = {"reported": len(reported), "true": found,
                                 "false": len(reported) - found, "missed": len(positives) - found,
                                 "precision": precision, "recall": recall, "f1": f1}
    kinds = {}
    for key in positives:
        cls, edit_kinds = truth[key]
        for kind in edit_kinds or [cls]:
            counts = kinds.setdefault(kind, [0, 0, 0])
            counts[0] += 1
            counts[1] += seen.get(key, 9) <= 0
            counts[2] += seen.get(key, 9) <= 1
    for kind, (n, likely, either) in sorted(kinds.items()):
        result["kinds"][kind] = {"pairs": n, "likely": likely / n, "likely_review": either / n}
    for cls in HARD_NEGATIVES:
        keys = [k for k, (c, _) in truth.items() if c == cls]
        result["hard_negatives"][cls] = {
            "pairs": len(keys), "likely": sum(seen.get(k, 9) <= 0 for k in keys),
            "likely_review": sum(seen.get(k, 9) <= 1 for k in keys)}
    unlisted = [b for k, b in seen.items() if k not in truth]  # strangers the board did not plant
    result["hard_negatives"]["unlisted"] = {
        "pairs": None, "likely": sum(b <= 0 for b in unlisted),
        "likely_review": sum(b <= 1 for b in unlisted)}
    return result


def curve(truth, pairs, within):
    """(threshold, precision, recall, f1) at every distinct score, highest first."""
    positives = {k for k, (c, _) in truth.items() if c in TRUE_CLASSES}
    best = {}
    for _, s, new, old in pairs:
        key = pair_key(new, old, within)
        best[key] = max(best.get(key, s), s)
    ranked = sorted(best.items(), key=lambda kv: -kv[1])
    points, found = [], 0
    for i, (key, s) in enumerate(ranked):
        found += key in positives
        if i + 1 == len(ranked) or ranked[i + 1][1] != s:
            points.append((s, *ratios(found, i + 1, len(positives))))
    return points


def table(result):
    out = [f"true pairs in the truth file: {result['true_pairs']}", "",
           "| bands | reported | true | false | missed | precision | recall | F1 |",
           "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, b in result["bands"].items():
        out.append(f"| {name} | {b['reported']} | {b['true']} | {b['false']} | {b['missed']} | "
                   f"{b['precision']:.4f} | {b['recall']:.4f} | {b['f1']:.4f} |")
    out += ["", "| edit kind | true pairs | recall LIKELY | recall LIKELY+REVIEW |",
            "|---|---:|---:|---:|"]
    for kind, k in result["kinds"].items():
        out.append(f"| {kind} | {k['pairs']} | {k['likely']:.4f} | {k['likely_review']:.4f} |")
    out += ["", "| hard negative | pairs | reported LIKELY | reported LIKELY+REVIEW |",
            "|---|---:|---:|---:|"]
    for cls, h in result["hard_negatives"].items():
        pairs = "-" if h["pairs"] is None else h["pairs"]
        out.append(f"| {cls} | {pairs} | {h['likely']} | {h['likely_review']} |")
    return "\n".join(out)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("pairs", help="likedup.rpt or likelydups --csv output")
    p.add_argument("--truth", required=True, help="truth file of bench/gen --likely")
    p.add_argument("--within", action="store_true", help="pairs inside one file: either order")
    p.add_argument("--curve", help="write precision and recall per threshold to this CSV file")
    p.add_argument("--json", action="store_true", help="print the figures as JSON")
    args = p.parse_args(argv)
    truth = read_truth(args.truth, args.within)
    pairs = read_pairs(args.pairs)
    result = score(truth, pairs, args.within)
    if args.curve:
        with open(args.curve, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["threshold", "precision", "recall", "f1"])
            for point in curve(truth, pairs, args.within):
                w.writerow([f"{point[0]:g}", *(f"{v:.6f}" for v in point[1:])])
    print(json.dumps(result) if args.json else table(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
