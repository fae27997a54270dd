#!/usr/bin/python3
"""Whole-program benchmark: the real Morvatel against the emulated adapter.

Starts build/bin/Morvatel with the drop-in emulated libusb (traffic generator
at --fps frames/s) on a virtual X server, connects it with F5, lets it run for
a warm-up, then measures for a fixed time and prints the CPU of the whole
process and of each thread (from /proc/<pid>/stat and /proc/<pid>/task/*/stat,
in percent of one core), the thread wake-ups per second (context switches),
the frames the program took and the frames lost on the way (from a preloaded
shim, build/bin/bench/libframecount_shim.so).

    /usr/bin/python3 bench/morvatel/whole_program_bench.py [--build DIR]
        [--fps 20833] [--seconds 20] [--warmup 3] [--shot FILE] [--shots N]

--shots N also takes N screenshots spread over the measurement and counts
those in which the trace list shows no row (no text in the list's area).

Without a display it runs itself under xvfb-run. Build first:
cmake --build build --target Morvatel usbemu_dropin framecount_shim
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(stat_path):
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def switches(status_path):
    n = 0
    with open(status_path) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(line.split()[1])
    return n


def snapshot(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            threads[int(tid)] = (cpu_ticks(f"/proc/{pid}/task/{tid}/stat"),
                                 switches(f"/proc/{pid}/task/{tid}/status"))
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
    return time.monotonic(), cpu_ticks(f"/proc/{pid}/stat"), threads


def read_report(path):
    try:
        with open(path) as f:
            words = f.read().split()
    except FileNotFoundError:
        return {}
    return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def list_is_blank(png, geometry):
    """True when the rows area of the trace list (the lower part of the main
    window, below the ribbon, the tabs and the column header, above the status
    bar) holds no dark text pixel."""
    pos = size = None
    for line in geometry.splitlines():
        if "Position:" in line:
            pos = [int(v) for v in line.split()[1].split(",")]
        if "Geometry:" in line:
            size = [int(v) for v in line.split()[1].split("x")]
    if not pos or not size:
        return False
    x, y, w, h = pos[0], pos[1] + 285, min(size[0], 900), size[1] - 285 - 40
    out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "gray",
                          "-threshold", "40%", "-negate", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True).stdout
    try:
        return float(out) < 0.001
    except ValueError:
        return False


def xdotool(*args, timeout=10):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--fps", type=float, default=20833)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--warmup", type=float, default=3)
    ap.add_argument("--shot", default="", help="write a screenshot of the screen at the end")
    ap.add_argument("--shots", type=int, default=0, help="screenshots to check for a blank trace list")
    args = ap.parse_args()

    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("whole_program_bench: no display and no xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24",
                               sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

    bindir = os.path.join(args.build, "bin")
    exe = os.path.join(bindir, "Morvatel")
    shim = os.path.join(bindir, "bench", "libframecount_shim.so")
    for need in (exe, shim, os.path.join(bindir, "emu", "libusb-0.1.so.4")):
        if not os.path.exists(need):
            sys.exit(f"whole_program_bench: {need} is missing (build Morvatel, usbemu_dropin, framecount_shim)")

    work = tempfile.mkdtemp(prefix="wholebench.")
    report = os.path.join(work, "frames")
    env = dict(os.environ,
               LD_LIBRARY_PATH=os.path.join(bindir, "emu"),
               LD_PRELOAD=shim,
               USBEMU_TRAFFIC_FPS=str(args.fps),
               USBEMU_TRAFFIC_IDS="123 18FF50E5",
               FRAMECOUNT_FILE=report)
    log = open(os.path.join(work, "stderr"), "w+")
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=log)
    try:
        win = ""
        deadline = time.monotonic() + 20
        while not win and time.monotonic() < deadline:
            win = xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).stdout.split()
            win = win[0] if win else ""
            time.sleep(0.2)
        if not win:
            sys.exit("whole_program_bench: the main window did not appear")
        time.sleep(1)
        xdotool("windowfocus", win)
        time.sleep(0.3)
        xdotool("key", "F5")
        # The box that reports the connection: closed with Enter, as a user would.
        for _ in range(30):
            time.sleep(0.1)
            boxes = [w for w in xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).stdout.split() if w != win]
            if boxes:
                xdotool("windowfocus", boxes[0])
                time.sleep(0.3)
                xdotool("key", "Return")
                break
        deadline = time.monotonic() + 10
        while read_report(report).get("received", 0) == 0:
            if time.monotonic() > deadline:
                sys.exit("whole_program_bench: no frame arrived after F5")
            time.sleep(0.1)
        time.sleep(args.warmup)

        t0, p0, th0 = snapshot(proc.pid)
        r0 = read_report(report)
        blank = []
        if args.shots > 0:
            geometry = xdotool("getwindowgeometry", win).stdout
            for i in range(args.shots):
                time.sleep(args.seconds / args.shots * 0.5)
                shot = os.path.join(work, f"shot{i:03d}.png")
                subprocess.run(["import", "-window", "root", shot], check=False)
                blank.append(list_is_blank(shot, geometry))
            time.sleep(max(0.0, t0 + args.seconds - time.monotonic()))
        else:
            time.sleep(args.seconds)
        t1, p1, th1 = snapshot(proc.pid)
        r1 = read_report(report)
        if args.shot:
            subprocess.run(["import", "-window", "root", args.shot], check=False)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    span = t1 - t0
    pct = lambda ticks: 100.0 * ticks / TICK / span
    roles = {proc.pid: "user interface"}
    for key, name in (("libreceive", "library receive"), ("receive", "receive thread"), ("status", "status thread")):
        if r1.get(key):
            roles[r1[key]] = name
    print(f"Morvatel at {args.fps:.0f} frames/s, measured {span:.1f} s after {args.warmup:.0f} s of warm-up")
    print(f"  whole process        {pct(p1 - p0):6.1f} % of one core")
    rows = []
    for tid, (c1, s1) in th1.items():
        c0, s0 = th0.get(tid, (0, 0))
        rows.append((roles.get(tid, "other (toolkit)"), tid, pct(c1 - c0), (s1 - s0) / span))
    rows.sort(key=lambda r: -r[2])
    for name, tid, cpu, wakes in rows:
        if cpu >= 0.05 or tid in roles:
            print(f"  {name:<20} {cpu:6.1f} %   {wakes:8.0f} wake-ups/s   (thread {tid})")
    received = r1.get("received", 0) - r0.get("received", 0)
    lost = r1.get("lost", 0) - r0.get("lost", 0)
    print(f"  frames taken         {received / span:8.0f} /s ({received} in {span:.1f} s; generated {args.fps:.0f}/s)")
    print(f"  frames lost          {lost} (gaps in the generator's frame counter)")
    if blank:
        print(f"  screenshots with the trace list blank: {sum(blank)} of {len(blank)}")
    if abs(received / span - args.fps) > 0.02 * args.fps:
        print("  note: the program took fewer frames than the adapter generates: the adapter's backlog overflows")
    log.seek(0)
    noise = [l.rstrip() for l in log if l.strip()]
    if noise:
        print(f"  standard error ({len(noise)} lines), first: {noise[0]}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
