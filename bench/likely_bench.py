"""The likely-duplicates part of bench/run: likelydups on boards of bench/gen --likely, scored
against their truth files by score_likely.py, timed and its peak memory taken.

For each size (applicants x index users) the run
  - generates the board with its evaluation seed (never a seed the m table was chosen on);
  - times likelydups with its defaults (the report only), median of the runs, and takes the
    peak RSS of all of them;
  - runs it once more with --csv and scores the pairs: precision, recall and F1 of LIKELY and
    of LIKELY+REVIEW, recall per edit kind, the hard negatives reported;
  - runs it once with no threshold (--review far below any score) and scores that too: the
    recall there is what the candidate pairs (the blocking) and --top keep, and its pairs give
    the precision-recall curve as the threshold moves;
and at the first size --candidates and --within on the same board as well.
"""

import csv
import json
import os
import shutil
import subprocess
import tempfile

import score_likely

# (applicants, index users, seed). Seeds 1-99 are for tuning; these are for evaluation.
FULL = [(100000, 100000, 1001), (100000, 1000000, 1002)]
QUICK = [(5000, 5000, 1001), (5000, 50000, 1002)]
NO_THRESHOLD = ["--review", "-10000"]  # bits: every candidate pair within --top

# Targets, checked in the notes under the table.
F1_TARGET = {0: 0.997, 1: 0.995}  # LIKELY+REVIEW, by size
LIKELY_PRECISION_TARGET = 0.999  # at the first size
BLOCKING_LOSS_TARGET = 0.001
TIME_TARGET = {0: 3.0, 1: 20.0}
MEMORY_TARGET_KIB = 64 * 1024
RECALL_FROM = 0.97  # the plot's axes start here: the corner the targets are in
PRECISION_FROM = 0.97

BOARDS = {
    "applicants": {"args": [], "truth": "truth.csv",
                   "inputs": ["hostsys/BBSSUP.TXT", "userid.dta"]},
    "candidates": {"args": ["--candidates"], "truth": "truth-candidates.csv",
                   "inputs": ["userid.dta", "userid.dup"]},
    "within": {"args": ["--within"], "truth": "truth-within.csv", "inputs": ["userid.dta"]},
}


def generate(gen, root, n, m, seed, log):
    path = os.path.join(root, f"likely-{n}x{m}-s{seed}")
    if not os.path.exists(os.path.join(path, "truth-within.csv")):
        log(f"  generating {os.path.basename(path)}")
        subprocess.run([gen, "--likely", "--out", path, "--seed", str(seed), "--signups", str(n),
                        "--index", str(m), "--candidates", str(n)], check=True)
    return path


def run_dir_for(data, board, runs_root):
    run_dir = tempfile.mkdtemp(prefix=f"likelydups-{board}-", dir=runs_root)
    os.makedirs(os.path.join(run_dir, "hostsys"))
    for name in BOARDS[board]["inputs"]:
        shutil.copyfile(os.path.join(data, name), os.path.join(run_dir, name))
    os.sync()
    return run_dir


def measure(tools, timed, data, board, runs_root, runs, timing=True):
    """Time, memory and scores of likelydups on one board of the data set."""
    program = tools["likelydups"]
    run_dir = run_dir_for(data, board, runs_root)
    truth = score_likely.read_truth(os.path.join(data, BOARDS[board]["truth"]),
                                    board == "within")
    args = [program, *BOARDS[board]["args"]]
    row = {"board": board, "true_pairs": sum(c in score_likely.TRUE_CLASSES
                                             for c, _ in truth.values())}
    report = os.path.join(run_dir, "likedup.rpt")
    clear = lambda: os.path.exists(report) and os.remove(report)
    if timing:
        row["time"], row["times"], row["rss_kib"] = timed(args, run_dir, runs, clear)
    within = board == "within"
    timed([*args, "--csv"], run_dir, 1, clear, stdout_name="pairs.csv")
    row["scores"] = score_likely.score(truth, score_likely.read_pairs(
        os.path.join(run_dir, "pairs.csv")), within)
    timed([*args, "--csv", *NO_THRESHOLD], run_dir, 1, clear, stdout_name="all.csv")
    every = score_likely.read_pairs(os.path.join(run_dir, "all.csv"))
    unthresholded = score_likely.score(truth, every, within)
    row["kept_recall"] = unthresholded["bands"]["LIKELY+REVIEW"]["recall"]
    row["curve"] = score_likely.curve(truth, every, within)
    shutil.rmtree(run_dir, ignore_errors=True)
    return row


def run(tools, timed, scratch, runs, quick, log):
    """Rows of the likely-duplicates table, one a board and size."""
    rows = []
    root = os.path.join(scratch, "data")
    runs_root = os.path.join(scratch, "runs")
    os.makedirs(runs_root, exist_ok=True)
    for size, (n, m, seed) in enumerate(QUICK if quick else FULL):
        data = generate(tools["gen"], root, n, m, seed, log)
        for board in ["applicants", "candidates", "within"] if size == 0 else ["applicants"]:
            log(f"likelydups {board} {n} x {m} (seed {seed})")
            row = measure(tools, timed, data, board, runs_root, runs)
            row.update(size=size, n=n, m=m, seed=seed)
            rows.append(row)
        shutil.rmtree(data, ignore_errors=True)
    return rows


def size_text(row):
    return f"{row['n']:,} x {row['m']:,}" if row["board"] != "within" else f"{row['m']:,}"


def table(rows):
    out = ["| board | size | seed | true pairs | LIKELY precision | LIKELY recall | LIKELY F1 | "
           "L+R precision | L+R recall | L+R F1 | kept (no threshold) | time s | peak RSS MiB |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        lk, lr = r["scores"]["bands"]["LIKELY"], r["scores"]["bands"]["LIKELY+REVIEW"]
        out.append(f"| {r['board']} | {size_text(r)} | {r['seed']} | {r['true_pairs']:,} | "
                   f"{lk['precision']:.4f} | {lk['recall']:.4f} | {lk['f1']:.4f} | "
                   f"{lr['precision']:.4f} | {lr['recall']:.4f} | {lr['f1']:.4f} | "
                   f"{r['kept_recall']:.4f} | {r['time']:.2f} | {r['rss_kib'] / 1024:.1f} |")
    applicants = [r for r in rows if r["board"] == "applicants"]
    heads = " | ".join(f"{size_text(r)} LIKELY | L+R" for r in applicants)
    out += ["", f"| edit kind | true pairs | {heads} |",
            "|---|---:|" + "---:|---:|" * len(applicants)]
    kinds = sorted({k for r in applicants for k in r["scores"]["kinds"]})
    for kind in kinds:
        first = applicants[0]["scores"]["kinds"].get(kind, {"pairs": 0})
        cells = []
        for r in applicants:
            k = r["scores"]["kinds"].get(kind)
            cells.append(f"{k['likely']:.4f} | {k['likely_review']:.4f}" if k else "- | -")
        out.append(f"| {kind} | {first['pairs']:,} | " + " | ".join(cells) + " |")
    out += ["", "| hard negative (board, size) | pairs | reported LIKELY | reported LIKELY+REVIEW |",
            "|---|---:|---:|---:|"]
    for r in rows:
        for cls, h in r["scores"]["hard_negatives"].items():
            if h["pairs"] is None:
                out.append(f"| {cls} ({r['board']}, {size_text(r)}) | - | "
                           f"{h['likely']} | {h['likely_review']} |")
            elif h["pairs"]:
                out.append(f"| {cls} ({r['board']}, {size_text(r)}) | {h['pairs']:,} | "
                           f"{h['likely']} | {h['likely_review']} |")
    return "\n".join(out)


def verdicts(rows):
    notes = []

    def check(ok, text):
        notes.append(("ok      " if ok else "MISSED  ") + text)

    for r in rows:
        if r["board"] != "applicants":
            continue
        lr = r["scores"]["bands"]["LIKELY+REVIEW"]
        lk = r["scores"]["bands"]["LIKELY"]
        s = size_text(r)
        check(lr["f1"] >= F1_TARGET[r["size"]],
              f"{s}: F1 of LIKELY+REVIEW {lr['f1']:.4f} (target >= {F1_TARGET[r['size']]})")
        if r["size"] == 0:
            check(lk["precision"] >= LIKELY_PRECISION_TARGET,
                  f"{s}: LIKELY precision {lk['precision']:.4f} "
                  f"(target >= {LIKELY_PRECISION_TARGET})")
        loss = 1 - r["kept_recall"]
        check(loss < BLOCKING_LOSS_TARGET,
              f"{s}: true pairs lost with no threshold (blocking and --top) {loss:.4%} "
              f"(target < {BLOCKING_LOSS_TARGET:.1%})")
        check(r["time"] <= TIME_TARGET[r["size"]],
              f"{s}: {r['time']:.2f} s (target <= {TIME_TARGET[r['size']]:g} s)")
        check(r["rss_kib"] <= MEMORY_TARGET_KIB,
              f"{s}: peak RSS {r['rss_kib'] / 1024:.1f} MiB (target <= 64 MiB)")
    return notes


def write(rows, out_dir):
    with open(os.path.join(out_dir, "likely.json"), "w") as f:
        json.dump([{k: v for k, v in r.items() if k != "curve"} for r in rows], f, indent=1)
    for r in rows:
        name = f"likely-curve-{r['board']}-{r['n']}x{r['m']}.csv"
        with open(os.path.join(out_dir, name), "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["threshold", "precision", "recall", "f1"])
            for point in r["curve"]:
                w.writerow([f"{point[0]:g}", *(f"{v:.6f}" for v in point[1:])])


def plot(rows, path):
    """Precision against recall as the threshold moves, one line a board and size (gnuplot)."""
    if not shutil.which("gnuplot") or not rows:
        return False
    work = tempfile.mkdtemp(prefix="likely-plot-")
    has_cairo = subprocess.run(["gnuplot", "-e", "set terminal pngcairo"],
                               capture_output=True).returncode == 0
    lines = []
    for i, r in enumerate(rows):
        data = os.path.join(work, f"curve{i}.dat")
        with open(data, "w") as f:
            for _, precision, recall, _ in r["curve"]:
                f.write(f"{recall} {precision}\n")
        lines.append(f"'{data}' using 1:2 with lines lw 2 lc {i + 1} "
                     f"title '{r['board']} {size_text(r)}'")
        bands = os.path.join(work, f"bands{i}.dat")
        with open(bands, "w") as f:
            for band in r["scores"]["bands"].values():
                f.write(f"{band['recall']} {band['precision']}\n")
        lines.append(f"'{bands}' using 1:2 with points pt 7 ps 1.5 lc {i + 1} notitle")
    script = f"""set terminal {'pngcairo' if has_cairo else 'png'} size 900,600
set output '{path}'
set title 'likelydups: precision against recall as the threshold moves (dots: LIKELY, LIKELY+REVIEW)'
set xlabel 'recall'
set ylabel 'precision'
set xrange [{RECALL_FROM}:1.0]
set yrange [{PRECISION_FROM}:1.0005]
set key bottom left
set grid
plot {', '.join(lines)}
"""
    gp = os.path.join(work, "likely.gp")
    with open(gp, "w") as f:
        f.write(script)
    subprocess.run(["gnuplot", gp], check=True)
    shutil.rmtree(work, ignore_errors=True)
    return True
