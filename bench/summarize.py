#!/usr/bin/env python3
"""Medians of compare.sh's runs and the ratio project / reference, as Markdown.

  summarize.py RUNS_TSV

Speed ratios are taken within one run of compare.sh, round by round (see the
note printed above the table). The import is compared with the faster of the
raw loader's segment sizes that were run and with Qt's driver; the extraction
with the raw extractor that fsyncs each file.
Memory compares the peak resident memory of a 2 GB run with that of a 20 MB run.
"""
import csv
import statistics
import sys
from collections import defaultdict

# (op, mode, workload) -> least ratio to the raw reference
SPEED_TARGETS = {
    ("import", "emb", "big"): 0.95,
    ("import", "emb", "small"): 0.95,
    ("import", "srv", "big"): 0.95,
    ("import", "srv", "small"): 0.85,
    ("extract", "emb", "big"): 0.90,
    ("extract", "emb", "small"): 0.80,
    ("extract", "srv", "big"): 0.90,
    ("extract", "srv", "small"): 0.80,
}
MEMORY_LIMIT_KB = 16_000_000 // 1024  # 16 MB of 10^6 bytes
MODE_NAMES = {"emb": "embedded", "srv": "server, loopback"}


def load(path):
    runs = defaultdict(list)
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            runs[(row["program"], row["op"], row["mode"], row["workload"])].append(row)
    return runs


def median(rows, field):
    values = [float(r[field]) for r in rows if r[field] not in ("", None)]
    return statistics.median(values) if values else None


def spread(rows, field):
    values = [float(r[field]) for r in rows]
    return f"{min(values):.1f}-{max(values):.1f}" if len(values) > 1 else ""


def mark(ok):
    return "met" if ok else "NOT met"


def speed_tables(runs, out):
    out.append("## Speed (medians; MB = 10^6 bytes)\n")
    out.append("| operation | mode | workload | program | rounds | MB/s (min-max) | files/s | client peak kB | server peak kB |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    keys = sorted({k for k in runs if k[3] in ("big", "small")},
                  key=lambda k: (k[1], k[2], k[3], k[0] != "ours", k[0]))
    for program, op, mode, workload in keys:
        rows = runs[(program, op, mode, workload)]
        out.append(f"| {op} | {MODE_NAMES.get(mode, mode)} | {workload} | {program} | {len(rows)} | "
                   f"{median(rows, 'mbps'):.2f} ({spread(rows, 'mbps')}) | {median(rows, 'filesps'):.1f} | "
                   f"{median(rows, 'client_hwm_kb'):.0f} | {median(rows, 'server_hwm_kb'):.0f} |")
    out.append("")

    out.append("## Ratios project / reference\n")
    out.append("Per round, each project run is divided by the reference run of the same round, which ran "
               "minutes apart at most; the verdict takes the median of these per-round ratios, which drift "
               "of the disk between rounds does not move. The ratio of the medians is shown beside it.\n")
    out.append("| operation | mode | workload | project | reference | project MB/s | reference MB/s | "
               "ratio of medians | per-round ratios: median (min-max) | target | |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for (op, mode, workload), target in SPEED_TARGETS.items():
        pairs = []
        if op == "import":
            raw = [(median(runs[(p, op, mode, workload)], "mbps"), p) for p in ("raw16", "raw64")
                   if (p, op, mode, workload) in runs]
            if raw:
                pairs.append(("ours", max(raw)[1], target))
            pairs.append(("ours", "qt", 1.0))
            pairs.append(("cli", "ours", None))  # the same import code, run from the command line
        else:
            pairs += [("ours", "rawxF", target), ("ours", "rawx", None), ("ours_nodirsync", "rawxF", None)]
        for project, reference, goal in pairs:
            row = ratio_row(runs, op, mode, workload, project, reference, goal)
            if row:
                out.append(row)
    out.append("")


PROGRAM_NAMES = {
    "ours": "project",
    "ours_nodirsync": "project without folder flushes",
    "raw16": "raw_loader, 16384-byte segments",
    "raw64": "raw_loader, 65535-byte segments",
    "qt": "qt_loader",
    "rawxF": "raw_extractor -F",
    "rawx": "raw_extractor, no fsync",
    "cli": "quorvane-cli import",
}


def ratio_row(runs, op, mode, workload, project, reference, goal):
    ours = runs.get((project, op, mode, workload))
    ref = runs.get((reference, op, mode, workload))
    if not ours or not ref:
        return None
    ours_mbps, ref_mbps = median(ours, "mbps"), median(ref, "mbps")
    by_round = {r["round"]: float(r["mbps"]) for r in ref}
    per_round = [float(r["mbps"]) / by_round[r["round"]] for r in ours if r["round"] in by_round]
    if per_round:
        paired = statistics.median(per_round)
        paired_text = f"{paired:.2f} ({min(per_round):.2f}-{max(per_round):.2f})"
    else:
        paired, paired_text = ours_mbps / ref_mbps, ""
    if goal is None:
        goal_text, verdict = "", "for information"
    else:
        goal_text, verdict = f">= {goal:.2f}", mark(paired >= goal)
    return (f"| {op} | {MODE_NAMES[mode]} | {workload} | {PROGRAM_NAMES[project]} | {PROGRAM_NAMES[reference]} | "
            f"{ours_mbps:.2f} | {ref_mbps:.2f} | {ours_mbps / ref_mbps:.2f} | {paired_text} | {goal_text} | {verdict} |")


def memory_table(runs, out):
    programs = [(p, op) for p, op in (("ours", "import"), ("raw64", "import"), ("ours", "extract"),
                                       ("rawxF", "extract"))
                if (p, op, "emb", "mem20m") in runs and (p, op, "emb", "mem2g") in runs]
    if not programs:
        return
    out.append("## Peak resident memory, embedded: 20 MB against 2 GB\n")
    out.append("| operation | program | 20 MB: MB/s, peak kB | 2 GB: MB/s, peak kB | growth kB | limit kB | |")
    out.append("|---|---|---|---|---|---|---|")
    for program, op in programs:
        small = runs[(program, op, "emb", "mem20m")]
        large = runs[(program, op, "emb", "mem2g")]
        small_kb = median(small, "client_hwm_kb")
        large_kb = median(large, "client_hwm_kb")
        growth = large_kb - small_kb
        verdict = mark(growth <= MEMORY_LIMIT_KB) if program == "ours" else "the engine's own, for comparison"
        limit = str(MEMORY_LIMIT_KB) if program == "ours" else ""
        out.append(f"| {op} | {program} | {median(small, 'mbps'):.2f}, {small_kb:.0f} | "
                   f"{median(large, 'mbps'):.2f}, {large_kb:.0f} | {growth:.0f} | {limit} | {verdict} |")
    out.append("")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: summarize.py RUNS_TSV")
    runs = load(sys.argv[1])
    out = []
    speed_tables(runs, out)
    memory_table(runs, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
