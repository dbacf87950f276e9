#!/usr/bin/env python3
"""Medians of compare.sh's runs and the ratio project / reference, as Markdown.

  summarize.py RUNS_TSV

Speed ratios are taken within one run of compare.sh, round by round (see the
note printed above the table). The verdicts compare the import with
`raw_loader -r` and the extraction with `raw_extractor -F -R -r`, which do the
same database and file work per file; the other references are shown for
information.
CPU per file is user + system time of the whole process (in server mode the
client's; the server's is shown beside it) divided by the files. The window's
(quorvane_bench) is held against quorvane-cli's on the same workload, round by
round; against the reference programs it is shown for information.
Memory compares the peak resident memory of a 2 GB run with that of a 20 MB run.
"""
import csv
import statistics
import sys
from collections import defaultdict

CONFIGURATIONS = [(op, mode, workload) for op in ("import", "extract") for mode in ("emb", "srv")
                  for workload in ("big", "small")]
# The reference that does the same work per file, and the least speed ratio to it
SAME_WORK = {"import": "rawr", "extract": "rawxFRr"}
SPEED_TARGET = 0.95
# (project, reference) pairs shown for information, per operation
SPEED_INFORMATION = {
    "import": [("ours", "raw64"), ("ours", "raw16"), ("ours", "qt"), ("cli", "rawr")],
    "extract": [("ours", "rawxF"), ("ours", "rawx"), ("ours_nodirsync", "rawxFRr"), ("cli", "rawxFRr")],
}
CPU_REFERENCES = {"import": ["rawr", "raw64", "raw16", "qt"], "extract": ["rawxFRr", "rawxF", "rawx"]}
# CPU per file of the window at most this many times quorvane-cli's
WINDOW_CPU_TARGET = 1.05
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


def cpu_per_file_ms(row, field="client_cpu_s"):
    value = row.get(field)
    if value in ("", None) or not float(row["files"]):
        return None
    return float(value) * 1000 / float(row["files"])


def median_cpu(rows, field="client_cpu_s"):
    values = [v for v in (cpu_per_file_ms(r, field) for r in rows) if v is not None]
    return statistics.median(values) if values else None


def cpu_text(value):
    return "" if value is None else f"{value:.2f}"


def spread(rows, field):
    values = [float(r[field]) for r in rows]
    return f"{min(values):.1f}-{max(values):.1f}" if len(values) > 1 else ""


def mark(ok):
    return "met" if ok else "NOT met"


def speed_tables(runs, out):
    out.append("## Speed (medians; MB = 10^6 bytes)\n")
    out.append("| operation | mode | workload | program | rounds | MB/s (min-max) | files/s | "
               "CPU ms/file | server CPU ms/file | client peak kB | server peak kB |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    keys = sorted({k for k in runs if k[3] in ("big", "small")},
                  key=lambda k: (k[1], k[2], k[3], k[0] != "ours", k[0]))
    for program, op, mode, workload in keys:
        rows = runs[(program, op, mode, workload)]
        out.append(f"| {op} | {MODE_NAMES.get(mode, mode)} | {workload} | {PROGRAM_NAMES.get(program, program)} | "
                   f"{len(rows)} | "
                   f"{median(rows, 'mbps'):.2f} ({spread(rows, 'mbps')}) | {median(rows, 'filesps'):.1f} | "
                   f"{cpu_text(median_cpu(rows))} | {cpu_text(median_cpu(rows, 'server_cpu_s'))} | "
                   f"{median(rows, 'client_hwm_kb'):.0f} | {median(rows, 'server_hwm_kb'):.0f} |")
    out.append("")

    out.append("## Ratios project / reference\n")
    out.append("Per round, each project run is divided by the reference run of the same round, which ran "
               "minutes apart at most; the verdict takes the median of these per-round ratios, which drift "
               "of the disk between rounds does not move. The ratio of the medians is shown beside it.\n")
    out.append("| operation | mode | workload | project | reference | project MB/s | reference MB/s | "
               "ratio of medians | per-round ratios: median (min-max) | target | |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for op, mode, workload in CONFIGURATIONS:
        pairs = [("ours", SAME_WORK[op], SPEED_TARGET)]
        pairs += [(project, reference, None) for project, reference in SPEED_INFORMATION[op]]
        for project, reference, goal in pairs:
            row = ratio_row(runs, op, mode, workload, project, reference, goal)
            if row:
                out.append(row)
    out.append("")

    out.append("## CPU per file, window / quorvane-cli and window / reference\n")
    out.append("User + system seconds of the whole process (in server mode the client's) per file, in ms. "
               "The disk's load moves it far less than MB/s, the processor's load still does; the "
               "verdict takes the median of the per-round ratios.\n")
    out.append("| operation | mode | workload | against | window ms/file | its ms/file | "
               "per-round ratios: median (min-max) | target | |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for op, mode, workload in CONFIGURATIONS:
        rows = [cpu_row(runs, op, mode, workload, "cli", WINDOW_CPU_TARGET)]
        rows += [cpu_row(runs, op, mode, workload, reference, None) for reference in CPU_REFERENCES[op]]
        out += [row for row in rows if row]
    out.append("")


def cpu_row(runs, op, mode, workload, reference, goal):
    ours = runs.get(("ours", op, mode, workload))
    ref = runs.get((reference, op, mode, workload))
    if not ours or not ref or median_cpu(ours) is None or median_cpu(ref) is None:
        return None
    by_round = {r["round"]: cpu_per_file_ms(r) for r in ref}
    per_round = [cpu_per_file_ms(r) / by_round[r["round"]] for r in ours
                 if by_round.get(r["round"]) and cpu_per_file_ms(r) is not None]
    paired_text, verdict, goal_text = "", "for information", ""
    if per_round:
        paired = statistics.median(per_round)
        paired_text = f"{paired:.2f} ({min(per_round):.2f}-{max(per_round):.2f})"
        if goal is not None:
            goal_text, verdict = f"<= {goal:.2f}", mark(paired <= goal)
    elif goal is not None:
        verdict = "no round to pair"
    return (f"| {op} | {MODE_NAMES[mode]} | {workload} | {PROGRAM_NAMES[reference]} | "
            f"{median_cpu(ours):.2f} | {median_cpu(ref):.2f} | {paired_text} | {goal_text} | {verdict} |")


PROGRAM_NAMES = {
    "ours": "window",
    "ours_nodirsync": "window without folder flushes",
    "rawr": "raw_loader -r",
    "raw16": "raw_loader, 16384-byte segments",
    "raw64": "raw_loader, 65535-byte segments",
    "qt": "qt_loader",
    "rawxFRr": "raw_extractor -F -R -r",
    "rawxF": "raw_extractor -F",
    "rawx": "raw_extractor, no fsync",
    "cli": "quorvane-cli",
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
    programs = [(p, op) for p, op in (("ours", "import"), ("rawr", "import"), ("ours", "extract"),
                                       ("rawxFRr", "extract"))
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
        out.append(f"| {op} | {PROGRAM_NAMES[program]} | {median(small, 'mbps'):.2f}, {small_kb:.0f} | "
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
