#!/usr/bin/env python3
"""The agent's performance figures, each beside its bound, measured in one run.

Prints a Markdown table (and writes it to <build>/perf/table.md). scripts/perf
builds first and then runs this; see README.md, "Performance".

  - the About round trip and the pipeline's throughput: bench_roundtrip
    (Google Benchmark), the agent's code beside a bare socket-plus-protobuf
    echo, repeated and interleaved, medians;
  - whole processes: the bundle's agent against the daemon stand-in, and the
    minimal tray program as the bound, started together on the same platform
    and measured over the same windows: time to the first connection (for
    the bound: to its first 1 s tick), resident memory and CPU
    time over a window connected and a window with the stand-in stopped, and
    the reconnection time after the stand-in comes back on the same port.
    Several runs go side by side (they are idle), and the medians across
    them are reported.

Python 3 standard library only.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
# The director's tick is a coarse 1000 ms timer: Qt keeps such a timer within
# 5 % of its interval. The agent tries to connect every 10 ticks.
TICK_S = 1.0
COARSE_SLACK = 1.05
CONNECT_PERIOD_TICKS = 10
# Bounds of the issue.
RSS_FACTOR = 1.5
CPU_FACTOR = 1.0
ROUND_TRIP_FACTOR = 2.0


def log(text):
    print(f"perf: {text}", file=sys.stderr, flush=True)


def cpu_ns(pid):
    """The process's CPU time (all its threads, also ended ones) in ns: the
    same account as utime+stime, read through the process's CPU clock."""
    return time.clock_gettime_ns(((~pid) << 3) | 2)


def cpu_ticks(pid):
    """utime+stime from /proc/<pid>/stat, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Child:
    """A started program whose standard output lines are kept with the
    monotonic time at which each arrived."""

    def __init__(self, name, argv, env, stdin=False, log_path=None):
        self.name = name
        self.lines = []
        self.cond = threading.Condition()
        err = open(log_path, "wb") if log_path else subprocess.DEVNULL
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            argv,
            env=env,
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=err,
        )
        if log_path:
            err.close()
        self.pid = self.proc.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, raw.decode("utf-8", "replace").rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, test, timeout, start=0):
        """(time, line, index) of the first line from `start` on that passes
        `test`; raises when none comes within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            index = start
            while True:
                while index < len(self.lines):
                    at, line = self.lines[index]
                    if test(line):
                        return at, line, index
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    raise RuntimeError(f"{self.name}: no such line within {timeout:.0f} s")
                self.cond.wait(min(left, 0.5))

    def count(self):
        with self.cond:
            return len(self.lines)

    def say(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def alive(self):
        return self.proc.poll() is None

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdin:
            self.proc.stdin.close()


def event_is(name, **fields):
    def test(line):
        try:
            record = json.loads(line)
        except ValueError:
            return False
        return record.get("event") == name and all(record.get(k) == v for k, v in fields.items())

    return test


class Window:
    """CPU time and resident memory of some processes over one window."""

    def __init__(self, pids):
        self.pids = pids
        self.cpu0 = {p: cpu_ns(p) for p in pids}
        self.ticks0 = {p: cpu_ticks(p) for p in pids}
        self.rss_max = {p: rss_kib(p) for p in pids}

    def sample(self):
        for p in self.pids:
            self.rss_max[p] = max(self.rss_max[p], rss_kib(p))

    def close(self):
        self.sample()
        return {
            p: {
                "cpu_ms": (cpu_ns(p) - self.cpu0[p]) / 1e6,
                "ticks_ms": (cpu_ticks(p) - self.ticks0[p]) * 1000.0 / CLK_TCK,
                "rss_mib": self.rss_max[p] / 1024.0,
            }
            for p in self.pids
        }


def measure_window(pids, seconds):
    window = Window(pids)
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        time.sleep(min(1.0, left))
        window.sample()
    return window.close()


class Run:
    """One agent, one minimal tray program and one stand-in of their own."""

    # Set on Ctrl-C: no run starts another program.
    aborted = False
    lock = threading.Lock()

    def __init__(self, args, platform, index, env, downtimes):
        self.args = args
        self.platform = platform
        self.index = index
        self.base_env = env
        self.downtimes = downtimes
        self.result = {"reconnect": [], "quick": []}
        self.error = None
        self.children = []
        self.scratch = tempfile.mkdtemp(prefix=f"{platform}-{index}-", dir=args.scratch)

    def start(self, name, argv, env, stdin=False, log_path=None):
        with Run.lock:
            if Run.aborted:
                raise RuntimeError("interrupted")
            child = Child(name, argv, env, stdin=stdin, log_path=log_path)
            self.children.append(child)
            return child

    def folder(self, name, mode=0o755):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def start_standin(self, port):
        child = self.start(
            "stand-in",
            [self.args.standin, "--port", str(port), "--settings", os.path.join(self.scratch, "settings.json")],
            self.base_env,
            stdin=True,
            log_path=os.path.join(self.scratch, "standin.err"),
        )
        at, line, _ = child.wait_line(event_is("listening"), 10)
        return child, at, json.loads(line)["port"]

    def stop_standin(self, standin):
        standin.say("quit")
        standin.proc.wait(10)
        down = time.monotonic()
        standin.stop()
        return down

    def reconnect(self, port, down, downtime):
        """Brings the stand-in back `downtime` seconds after `down`; how long
        the agent takes to connect once it listens."""
        time.sleep(max(0.0, down + downtime - time.monotonic()))
        standin, listening, _ = self.start_standin(port)
        connected, _, _ = standin.wait_line(event_is("connected"), CONNECT_PERIOD_TICKS * 3)
        return standin, connected - listening

    def run(self):
        try:
            self._run()
        except Exception as e:  # reported in the table's notes
            self.error = f"{self.platform} run {self.index}: {e}"
        finally:
            for child in reversed(self.children):
                child.stop()

    def _run(self):
        a = self.args
        env = dict(self.base_env)
        env["TMPDIR"] = self.folder("tmp")
        env["XDG_RUNTIME_DIR"] = self.folder("run", 0o700)
        # An empty flag folder: debug mode stays off, as a user runs it.
        env["AGENT_DEBUG_FLAG_DIR"] = self.folder("flag")

        standin, _, port = self.start_standin(0)
        env["AGENT_DAEMON_PORT"] = str(port)
        agent = self.start("agent", [a.agent], env, log_path=os.path.join(self.scratch, "agent.err"))
        bound = self.start("minimal tray", [a.minimal], env, log_path=os.path.join(self.scratch, "minimal.err"))
        r = self.result

        connected, _, _ = standin.wait_line(event_is("connected"), 30)
        r["first_connect"] = connected - agent.started
        loop, _, _ = bound.wait_line(lambda line: line == "loop-started", 30)
        r["bound_loop"] = loop - bound.started
        tick, _, _ = bound.wait_line(lambda line: line == "first-tick", 30)
        r["first_tick"] = tick - bound.started
        standin.wait_line(event_is("message", dir="out", type="SETTINGS"), 30)
        time.sleep(a.settle)

        w = measure_window([agent.pid, bound.pid], a.window)
        r["connected"] = {"agent": w[agent.pid], "bound": w[bound.pid]}

        down = self.stop_standin(standin)
        time.sleep(a.settle)
        w = measure_window([agent.pid, bound.pid], a.window)
        r["disconnected"] = {"agent": w[agent.pid], "bound": w[bound.pid]}

        # The stand-in comes back after the long outage (always at the same
        # moment of the retry cycle, so kept apart), then after outages spread
        # evenly over one connect period, then at once.
        standin, r["after_window"] = self.reconnect(port, down, 0)
        for downtime in self.downtimes:
            time.sleep(a.settle)
            down = self.stop_standin(standin)
            standin, wait = self.reconnect(port, down, downtime)
            r["reconnect"].append(wait)
        for _ in range(a.quick):
            time.sleep(a.settle)
            down = self.stop_standin(standin)
            standin, wait = self.reconnect(port, down, 0)
            r["quick"].append(wait)

        if not agent.alive() or not bound.alive():
            raise RuntimeError("the agent or the minimal tray program ended during the run")


class VirtualDisplay:
    """Xvfb with a tray host (trayer), for the xcb platform."""

    def __init__(self):
        self.procs = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read, write = os.pipe()
        self.procs.append(
            subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x600x24", "-nolisten", "tcp"],
                pass_fds=(write,),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        )
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env = env
        self.wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0)
        self.procs.append(
            subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                env=env,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        )
        self.wait_for(
            lambda: '"panel"' in subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True).stdout.decode()
        )

    def embedded(self, window_class):
        """How many windows of `window_class` the tray host holds."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True).stdout.decode()
        return tree.count(f'("{window_class}" ')

    @staticmethod
    def wait_for(test, timeout=20):
        deadline = time.monotonic() + timeout
        while not test():
            if time.monotonic() > deadline:
                raise RuntimeError("the virtual display or its tray host did not come up")
            time.sleep(0.1)

    def close(self):
        for proc in reversed(self.procs):
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def run_benchmark(args):
    out = os.path.join(args.outdir, "bench_roundtrip.json")
    log(f"bench_roundtrip: {args.repetitions} repetitions, interleaved")
    subprocess.run(
        [
            args.bench,
            f"--benchmark_repetitions={args.repetitions}",
            "--benchmark_enable_random_interleaving=true",
            f"--benchmark_report_aggregates_only={'true' if args.repetitions > 1 else 'false'}",
            f"--benchmark_out={out}",
            "--benchmark_out_format=json",
            "--benchmark_format=console",
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    with open(out) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        # A single repetition has no aggregates: its one run stands for them.
        if b.get("aggregate_name") == "median" or (args.repetitions < 2 and b.get("run_type") == "iteration"):
            medians[b["run_name"]] = b
    return medians


def median(values):
    return statistics.median(values) if values else float("nan")


def verdict(ok):
    return "yes" if ok else "**no**"


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def table(args, bench, runs, load_before, load_after):
    rows = []

    def row(figure, value, bound, ok):
        rows.append(f"| {figure} | {value} | {bound} | {verdict(ok)} |")

    if bench:
        agent = bench["BM_AboutRoundTrip_Agent/real_time"]
        bare = bench["BM_AboutRoundTrip_Bare/real_time"]
        unit = {"us": "µs"}.get(agent["time_unit"], agent["time_unit"])
        row(
            "About round trip: stored → frame → answer → `sigAboutBox` (manual tick)",
            f"{agent['real_time']:.1f} {unit}",
            f"≤ {ROUND_TRIP_FACTOR:g} × bare echo {bare['real_time']:.1f} {unit} = "
            f"{ROUND_TRIP_FACTOR * bare['real_time']:.1f} {unit}",
            agent["real_time"] <= ROUND_TRIP_FACTOR * bare["real_time"],
        )
        agent = bench["BM_AboutPipelined_Agent/real_time"]
        bare = bench["BM_AboutPipelined_Bare/real_time"]
        row(
            "About pipeline throughput (1000 requests in flight)",
            f"{agent['items_per_second'] / 1000:.0f} k/s",
            f"≥ bare echo {bare['items_per_second'] / 1000:.0f} k/s ÷ {ROUND_TRIP_FACTOR:g} = "
            f"{bare['items_per_second'] / 1000 / ROUND_TRIP_FACTOR:.0f} k/s",
            agent["items_per_second"] * ROUND_TRIP_FACTOR >= bare["items_per_second"],
        )

    for platform in args.platforms:
        done = [r.result for r in runs if r.platform == platform and r.error is None]
        if not done:
            continue
        p = f"{platform}"
        # Both programs start a coarse 1 s timer at about the same moment; Qt
        # may move either by up to 5 % to meet a round fraction of the second.
        first = median([r["first_connect"] for r in done])
        tick = median([r["first_tick"] for r in done])
        slack = TICK_S * (COARSE_SLACK - 1)
        row(
            f"{p}: start → first connection",
            f"{first:.3f} s",
            f"≤ minimal tray's start → first 1 s tick {tick:.3f} s + 5 % of a tick = {tick + slack:.3f} s",
            first <= tick + slack,
        )
        for state in ("connected", "disconnected"):
            rss = median([r[state]["agent"]["rss_mib"] for r in done])
            rss_bound = median([r[state]["bound"]["rss_mib"] for r in done])
            row(
                f"{p}: idle resident memory, {args.window:g} s {state}",
                f"{rss:.1f} MiB",
                f"≤ {RSS_FACTOR:g} × minimal tray {rss_bound:.1f} MiB = {RSS_FACTOR * rss_bound:.1f} MiB",
                rss <= RSS_FACTOR * rss_bound,
            )
        for state in ("connected", "disconnected"):
            cpu = median([r[state]["agent"]["cpu_ms"] for r in done])
            cpu_bound = median([r[state]["bound"]["cpu_ms"] for r in done])
            ticks = median([r[state]["agent"]["ticks_ms"] for r in done])
            ticks_bound = median([r[state]["bound"]["ticks_ms"] for r in done])
            row(
                f"{p}: idle CPU time (utime+stime), {args.window:g} s {state}",
                f"{cpu:.3f} ms (stat: {ticks:.0f} ms)",
                f"≤ {CPU_FACTOR:g} × minimal tray {cpu_bound:.3f} ms (stat: {ticks_bound:.0f} ms)",
                cpu <= CPU_FACTOR * cpu_bound,
            )
        waits = [w for r in done for w in r["reconnect"]]
        period = CONNECT_PERIOD_TICKS * TICK_S * COARSE_SLACK
        if waits:
            row(
                f"{p}: stand-in back on its port → agent connected, {len(waits)} outages of 1.5 to 11.5 s",
                f"median {median(waits):.2f} s, worst {max(waits):.2f} s",
                f"worst ≤ one connect period, 10 ticks, {period:.2f} s",
                max(waits) <= period,
            )
        quick = [w for r in done for w in r["quick"]]
        if quick:
            row(
                f"{p}: stand-in restarted at once → agent connected, {len(quick)} restarts",
                f"median {median(quick):.2f} s, worst {max(quick):.2f} s",
                f"worst ≤ one tick, {TICK_S * COARSE_SLACK:.2f} s",
                max(quick) <= TICK_S * COARSE_SLACK,
            )

    lines = [
        f"Measured {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {os.cpu_count()} cores, "
        f"load average {load_before} before and {load_after} after; "
        f"{args.runs} runs per platform side by side, medians; benchmarks {args.repetitions} repetitions, medians.",
        "",
        "| figure | agent | bound, measured in the same run | met |",
        "|---|---|---|---|",
    ] + rows
    errors = [r.error for r in runs if r.error]
    notes = args.notes + [f"failed: {e}" for e in errors]
    if notes:
        lines += [""] + [f"- {n}" for n in notes]
    return "\n".join(lines) + "\n"


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(top, "build"), help="the build folder (default: build/)")
    parser.add_argument("--runs", type=int, default=5, help="agent and bound pairs per platform, side by side")
    parser.add_argument("--window", type=float, default=60, help="seconds of each idle window (default 60)")
    parser.add_argument("--settle", type=float, default=3, help="seconds before a window and between restarts")
    parser.add_argument(
        "--cycles", type=int, default=5, help="restarts per run after outages spread over a connect period"
    )
    parser.add_argument("--quick", type=int, default=2, help="immediate restarts per run")
    parser.add_argument("--repetitions", type=int, default=9, help="repetitions of each benchmark")
    parser.add_argument(
        "--platforms",
        default="offscreen,xcb",
        help="comma-separated; xcb runs on Xvfb with trayer and is left out when they are missing",
    )
    parser.add_argument("--no-bench", action="store_true", help="leave out the Google Benchmark figures")
    args = parser.parse_args()

    args.agent = os.path.join(args.build, "TavrinAgent.app/Contents/MacOS/TavrinAgent")
    args.minimal = os.path.join(args.build, "bench/minimal_tray")
    args.standin = os.path.join(args.build, "tools/standin/mgmtd-standin")
    args.bench = os.path.join(args.build, "bench/bench_roundtrip")
    args.outdir = os.path.join(args.build, "perf")
    args.notes = []
    os.makedirs(args.outdir, exist_ok=True)
    args.platforms = [p for p in args.platforms.split(",") if p]
    if "xcb" in args.platforms and not all(shutil.which(t) for t in ("Xvfb", "trayer", "xdpyinfo", "xwininfo")):
        log("no Xvfb, trayer or x11-utils: xcb is left out")
        args.platforms.remove("xcb")

    load_before = loadavg()
    bench = None if args.no_bench else run_benchmark(args)

    args.scratch = tempfile.mkdtemp(prefix="tavrin-perf.")
    display = None
    runs = []
    try:
        env = dict(os.environ)
        # Qt takes the StatusNotifier tray when a session bus offers one; the
        # measurement keeps to the XEmbed tray of trayer and away from buses.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # The outages spread evenly over one connect period, across the runs:
        # the stand-in comes back at every moment of the agent's retry cycle.
        count = args.runs * args.cycles
        spread = [1.5 + CONNECT_PERIOD_TICKS * TICK_S * (j + 0.5) / count for j in range(count)]
        for platform in args.platforms:
            penv = dict(env, QT_QPA_PLATFORM=platform)
            if platform == "xcb":
                try:
                    display = VirtualDisplay()
                except (OSError, RuntimeError) as e:
                    log(f"xcb is left out: {e}")
                    continue
                penv["DISPLAY"] = display.display
            for i in range(args.runs):
                runs.append(Run(args, platform, i, penv, spread[i :: args.runs]))
        minutes = (2 * args.window + 30 + args.cycles * (args.settle + 12) + args.quick * (args.settle + 2)) / 60
        log(f"{len(runs)} runs side by side, about {minutes:.0f} minutes")
        threads = []
        try:
            for run in runs:
                thread = threading.Thread(target=run.run, daemon=True)
                thread.start()
                threads.append(thread)
                # Starts apart, so that they do not compete for the processors.
                time.sleep(1.5)
            if display:
                # Both programs' icons must sit in the tray host, or the two
                # would not do the same work.
                time.sleep(5)
                args.notes.append(
                    f"xcb: the tray host holds {display.embedded('TavrinAgent')} agent and "
                    f"{display.embedded('minimal_tray')} minimal tray icons of {args.runs} each."
                )
            for thread in threads:
                thread.join()
        except KeyboardInterrupt:
            # Everything this script started ends with it.
            with Run.lock:
                Run.aborted = True
            for run in runs:
                for child in run.children:
                    child.stop()
            raise
    finally:
        if display:
            display.close()
        shutil.rmtree(args.scratch, ignore_errors=True)

    text = table(args, bench, runs, load_before, loadavg())
    with open(os.path.join(args.outdir, "table.md"), "w") as f:
        f.write(text)
    with open(os.path.join(args.outdir, "runs.json"), "w") as f:
        json.dump([{"platform": r.platform, "run": r.index, "error": r.error, **r.result} for r in runs], f, indent=1)
    print(text, end="")
    return 1 if any(r.error for r in runs) else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        log("interrupted; what it started has ended")
        sys.exit(130)
