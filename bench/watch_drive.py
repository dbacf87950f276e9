#!/usr/bin/env python3
"""The scanner side of bench/watch.sh: drops files into the watched folder and
times what the watch does with them, seeing each file arrive in DONE through
inotify (a file is moved there only after its row is committed).

    watch_drive.py latency INBOX DONE --count N --gap S [--size B]
    watch_drive.py stage FOLDER --count N [--size B] [--tag T]
    watch_drive.py burst --pid PID STAGE INBOX DONE
    watch_drive.py soak INBOX DONE --pid PID --count N --wave W [--size B]
    watch_drive.py idle --pid PID --seconds S

Each prints one line of key=value figures (times in ms, memory in kB).
"""
import argparse
import ctypes
import datetime
import os
import select
import statistics
import struct
import sys
import time

IN_MOVED_TO = 0x80
IN_CREATE = 0x100
libc = ctypes.CDLL(None, use_errno=True)


class Arrivals:
    """The names that arrive in a folder, with when they came (time.monotonic)."""

    def __init__(self, folder):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_MOVED_TO | IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify " + folder)
        self.times = {}

    def wait(self, timeout):
        """Reads what came within the timeout (seconds)."""
        if not select.select([self.fd], [], [], max(timeout, 0))[0]:
            return
        now = time.monotonic()
        try:
            data = os.read(self.fd, 1 << 20)
        except BlockingIOError:
            return
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "surrogateescape")
            at += 16 + length
            if mask & 0x4000:  # IN_Q_OVERFLOW
                raise RuntimeError("inotify queue overflow: raise fs.inotify.max_queued_events")
            self.times.setdefault(name, now)

    def until(self, count, limit=3600):
        deadline = time.monotonic() + limit
        while len(self.times) < count:
            if time.monotonic() > deadline:
                raise RuntimeError(f"only {len(self.times)} of {count} files arrived")
            self.wait(1)


def scan_name(i, tag):
    # The bench database's patients (EGN 1000001..1000500) and days (2019..2023).
    day = datetime.date(2019, 1, 1) + datetime.timedelta(days=(i * 7) % 1800)
    return f"{1000001 + i % 500}_{day.isoformat()}_{tag}{i}.jpg"


def write_scan(path, size, seed):
    with open(path, "wb") as f:
        # Framed as a JPEG (FF D8 ... FF D9): the watch takes nothing else for a scan.
        f.write(b"\xff\xd8" + os.urandom(14) + seed.to_bytes(8, "little") + b"\xff" * (size - 26) + b"\xff\xd9")


def vm(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def latency(args):
    """Files one at a time, --gap apart; each from its close to its arrival in DONE."""
    arrivals = Arrivals(args.done)
    written = {}
    for i in range(args.count):
        name = scan_name(i, "lat")
        write_scan(os.path.join(args.inbox, name), args.size, i)
        written[name] = time.monotonic()
        next_at = written[name] + args.gap
        while time.monotonic() < next_at:
            arrivals.wait(next_at - time.monotonic())
    arrivals.until(args.count)
    ms = [(arrivals.times[n] - t) * 1000 for n, t in written.items()]
    print(f"files={len(ms)} median_ms={statistics.median(ms):.0f} p90_ms={percentile(ms, 90):.0f} "
          f"min_ms={min(ms):.0f} max_ms={max(ms):.0f}")


def stage(args):
    os.makedirs(args.folder, exist_ok=True)
    for i in range(args.count):
        write_scan(os.path.join(args.folder, scan_name(i, args.tag)), args.size, i)
    os.sync()


def burst(args):
    """Renames a staged folder's files into INBOX at once; the time from the last rename to the last in DONE,
    and the processor time of the watch (user and system) meanwhile."""
    names = os.listdir(args.stage)
    arrivals = Arrivals(args.done)
    ticks_before = ticks(args.pid)
    for name in names:
        os.rename(os.path.join(args.stage, name), os.path.join(args.inbox, name))
    in_place = time.monotonic()
    arrivals.until(len(names))
    cpu_ms = (ticks(args.pid) - ticks_before) * 1000 / os.sysconf("SC_CLK_TCK")
    print(f"files={len(names)} ms={(max(arrivals.times.values()) - in_place) * 1000:.0f} cpu_ms={cpu_ms:.0f}")


def soak(args):
    """Waves of files, each once the one before is in DONE; the watch's peak memory after the first
    1,000 and at the end."""
    arrivals = Arrivals(args.done)
    after_first = None
    written = 0
    started = time.monotonic()
    while written < args.count:
        wave = min(args.wave, args.count - written)
        for i in range(written, written + wave):
            write_scan(os.path.join(args.inbox, scan_name(i, "soak")), args.size, i)
        written += wave
        arrivals.until(written)
        if after_first is None and written >= 1000:
            after_first = vm(args.pid, "VmHWM")
    end = vm(args.pid, "VmHWM")
    print(f"files={written} seconds={time.monotonic() - started:.0f} hwm_after_1000_kb={after_first} "
          f"hwm_end_kb={end} growth_kb={end - after_first} rss_end_kb={vm(args.pid, 'VmRSS')}")


def thread_figures(pid):
    """Per thread: name, processor time (ns, from schedstat) and context switches."""
    figures = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/comm") as f:
                comm = f.read().strip()
            with open(base + "/schedstat") as f:
                ns = int(f.read().split()[0])
            switches = 0
            with open(base + "/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            continue
        figures[tid] = (comm, ns, switches)
    return figures


def ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, after the name


def idle(args):
    """Processor time and wake-ups of the whole process over the time, with the threads that woke."""
    before, ticks_before = thread_figures(args.pid), ticks(args.pid)
    time.sleep(args.seconds)
    after, ticks_after = thread_figures(args.pid), ticks(args.pid)
    cpu_ns = switches = 0
    woke = []
    for tid, (comm, ns, count) in after.items():
        old = before.get(tid, (comm, 0, 0))
        cpu_ns += ns - old[1]
        switches += count - old[2]
        if count != old[2]:
            woke.append(f"{'main' if tid == str(args.pid) else 'thread-' + tid}:{count - old[2]}")
    hz = os.sysconf("SC_CLK_TCK")
    print(f"seconds={args.seconds} cpu_ms={cpu_ns / 1e6:.2f} stat_cpu_ms={(ticks_after - ticks_before) * 1000 / hz:.0f} "
          f"wakeups={switches} threads={len(after)} woke={','.join(woke) or 'none'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("latency")
    p.add_argument("inbox")
    p.add_argument("done")
    p.add_argument("--count", type=int, default=100)
    p.add_argument("--gap", type=float, default=1.0)
    p.add_argument("--size", type=int, default=48 * 1024)
    p = sub.add_parser("stage")
    p.add_argument("folder")
    p.add_argument("--count", type=int, required=True)
    p.add_argument("--size", type=int, default=4096)
    p.add_argument("--tag", default="burst")
    p = sub.add_parser("burst")
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("stage")
    p.add_argument("inbox")
    p.add_argument("done")
    p = sub.add_parser("soak")
    p.add_argument("inbox")
    p.add_argument("done")
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--count", type=int, default=20000)
    p.add_argument("--wave", type=int, default=1000)
    p.add_argument("--size", type=int, default=4096)
    p = sub.add_parser("idle")
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    {"latency": latency, "stage": stage, "burst": burst, "soak": soak, "idle": idle}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
