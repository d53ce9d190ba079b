#!/usr/bin/env python3
"""Times pelmark-filter against GNU grep and ripgrep on the same jobs and prints ratios.

Each job's commands run alternately, ROUNDS times; the table shows median wall times,
the ratio of pelmark-filter to each peer, and peak memory (maximum resident set size).
Absolute times are noise on a shared machine; the ratios from one call are what count.

    bench/run.py [--build DIR] [--size BYTES] [--big-size BYTES] [--rounds N] [--jobs a,b,...]

The contains and regex jobs also time pelmark-read-floor, which only reads the file with every
processor and counts its lines: what no job on the file can go below on this machine.

The folders job walks a tree of 20,000 small logs in 100 folders plus three large ones
(--folder-big-size each) with the same criteria as rg -uuu and grep -r; it checks that all
three keep the same number of lines.

The grep job runs the grep habits (a PATTERN operand, -w, -v, -o and -i) on the log against
rg with the same options; grep-folders runs them over the folders job's tree against rg -uuu.
Both check that each pair prints the same number of lines.

The regex-suite job runs patterns of the kinds log users type against rg and grep -P, with
the kept-line counts beside the times; its last row is the median of pelmark's ratios to rg.

The regex-utf16 job runs an anchored pattern on the UTF-16 copy of the log against rg.

The regex-long-lines job searches lines of 1, 10 and 100 KB (words, repeated letters, log text)
with patterns that backtrack, one line per run, against grep -P (PCRE2's plain search of the
whole line): it prints the answers that differ from grep -P's where grep -P answers, the worst
time of one line, and the total times with their ratio.

The view job pages through a result of the 1 GiB log with Starts with, Ends with, Contains and
RegEx filled in and prints the median repaint of a page of new lines with the matches marked,
against the same pages unmarked (pinned with taskset to 2 and to 4 processors).

The keep-all job keeps every line of a --big-size log (4 GiB) with --output and prints the
peak anonymous memory sampled from /proc; delete bench/data/log-<size>.log afterwards.

The follow job appends lines at a steady rate (--follow-rate per second for --follow-seconds)
to a file that pelmark-follow-probe (inotify, and its polling fallback) and tail -F follow at
once, pinned with taskset to 2 and then 4 processors; it prints the latency from each write to
its line on the follower's output (median, 99th percentile, worst) and the processor time the
follower used while no line came (--follow-idle seconds). Each write puts half a line first and
the rest with its break; every follower must give each line once.
"""
import argparse
import os
import statistics
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def command_env(command):
    env = dict(os.environ)
    if command[0] == "grep":
        env["LC_ALL"] = "C"
    return env


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed(command, stdout_path, sample_anon=False):
    """Wall seconds and peak resident KiB of one run (wait4 reports the child's maximum RSS);
    with sample_anon, the peak anonymous memory (RssAnon from /proc, every 20 ms) instead."""
    peak_anon = 0
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdout=out, stderr=subprocess.DEVNULL, env=command_env(command))
        if sample_anon:
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    break
                peak_anon = max(peak_anon, rss_anon_kib(proc.pid))
                time.sleep(0.02)
        else:
            _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"failed ({code}): {' '.join(command)}")
    return elapsed, peak_anon if sample_anon else usage.ru_maxrss


def ensure_data(build, size):
    data = os.path.join(ROOT, "bench", "data")
    os.makedirs(data, exist_ok=True)
    log = os.path.join(data, f"log-{size}.log")
    log16 = os.path.join(data, f"log-{size}.utf16le.log")
    if not (os.path.exists(log) and os.path.exists(log16)):
        print(f"generating {size} bytes of log ...", file=sys.stderr)
        subprocess.run([os.path.join(build, "bench", "pelmark-make-log"), log, str(size),
                        f"--utf16={log16}"], check=True)
    return log, log16


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size", type=int, default=1 << 30)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", default="contains,regex,utf16,autodetect,starts-lacks,output,window,"
                                          "keep-all,adversarial,regex-suite,folders,view,follow")
    parser.add_argument("--big-size", type=int, default=4 << 30, help="size of the keep-all job's log")
    parser.add_argument("--folder-big-size", type=int, default=64 << 20,
                        help="size of each of the folders job's three large logs")
    parser.add_argument("--follow-rate", type=int, default=200, help="lines per second of the follow job")
    parser.add_argument("--follow-seconds", type=float, default=4.0, help="how long the follow job writes")
    parser.add_argument("--follow-idle", type=float, default=3.0, help="idle time the follow job measures")
    args = parser.parse_args()

    tool = os.path.join(args.build, "cli", "pelmark-filter")
    # The paths ensure_data makes, once a job needs the log.
    log = os.path.join(ROOT, "bench", "data", f"log-{args.size}.log")
    log16 = os.path.join(ROOT, "bench", "data", f"log-{args.size}.utf16le.log")
    out = os.path.join(ROOT, "bench", "data", "out.txt")
    saved = os.path.join(ROOT, "bench", "data", "saved.txt")

    contains = [tool, "--contains=TIMEOUT", "--encoding=utf-8", log]
    # Reading the file with every processor and counting its lines, nothing more: the least
    # any job on it can take here.
    floor = [os.path.join(args.build, "bench", "pelmark-read-floor"), log]
    jobs = {
        "contains": {
            "pelmark": contains,
            "rg": ["rg", "-i", "-F", "TIMEOUT", log],
            "grep": ["grep", "-i", "-F", "TIMEOUT", log],
            "wc -l": ["wc", "-l", log],
            "read floor": floor,
        },
        "regex": {
            "pelmark": [tool, "--regex=ERROR.*refused", "--case-sensitive=regex", "--encoding=utf-8", log],
            "rg": ["rg", "ERROR.*refused", log],
            "read floor": floor,
        },
        "regex-utf16": {
            "pelmark": [tool, rf"--regex={UTF16_PATTERN}", "--case-sensitive=regex", log16],
            "rg": ["rg", "-e", UTF16_PATTERN, log16],
        },
        "utf16": {
            "pelmark": [tool, "--contains=TIMEOUT", log16],
            "rg": ["rg", "-i", "-F", "TIMEOUT", log16],
        },
        "autodetect": {
            "pelmark": [tool, "--contains=TIMEOUT", log],
            "utf-8": contains,
        },
        "starts-lacks": {
            "pelmark": [tool, "--starts-with=2026-12-0", "--lacks=DEBUG", "--encoding=utf-8", log],
            "contains job": contains,
        },
        "output": {
            "pelmark": [tool, "--contains= INFO ", "--case-sensitive=contains", "--encoding=utf-8",
                        f"--output={saved}", log],
            "rg": ["rg", "-F", " INFO ", log],
        },
    }
    selected = [j for j in args.jobs.split(",") if j]
    window = "window" in selected
    view = "view" in selected
    keep_all = "keep-all" in selected
    adversarial = "adversarial" in selected
    folders = "folders" in selected
    grep_log = "grep" in selected
    grep_folders = "grep-folders" in selected
    regex_suite = "regex-suite" in selected
    long_lines = "regex-long-lines" in selected
    follow = "follow" in selected
    selected = [j for j in selected
                if j not in ("window", "view", "keep-all", "adversarial", "folders", "regex-suite",
                             "regex-long-lines", "follow", "grep", "grep-folders")]
    if selected or window or view or regex_suite or grep_log:
        ensure_data(args.build, args.size)
        print(f"file: {log} ({os.path.getsize(log)} bytes), rounds: {args.rounds}")
    print(f"{'job':<14} {'command':<13} {'median s':>9} {'ratio':>7} {'peak MiB':>9}")
    for name in selected:
        commands = jobs[name]
        times = {k: [] for k in commands}
        peaks = {k: 0 for k in commands}
        for _ in range(args.rounds):
            for key, command in commands.items():  # alternate the commands every round
                seconds, peak = timed(command, out)
                times[key].append(seconds)
                peaks[key] = max(peaks[key], peak)
        ours = statistics.median(times["pelmark"])
        for key in commands:
            median = statistics.median(times[key])
            ratio = "" if key == "pelmark" else f"{ours / median:7.2f}"
            print(f"{name:<14} {key:<13} {median:9.3f} {ratio:>7} {peaks[key] / 1024:9.1f}")
        if name == "output":
            size = os.path.getsize(saved)
            with open(saved, "rb") as f:
                lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b"")) + 1
            kept = size - 3 - 2 * (lines - 1)  # without the mark and the CR LF breaks
            bound = 1.25 * kept / 1024 / 1024 + 64
            # The peak resident size counts the pages of the mapped log, which the system's
            # cache holds anyway; the program's own memory is its anonymous memory, sampled
            # in one more run that is not timed.
            _, anon = timed(commands["pelmark"], out, sample_anon=True)
            print(f"{'':<14} kept bytes {kept / 1024 / 1024:.1f} MiB; peak {peaks['pelmark'] / 1024:.1f} MiB "
                  f"with the mapped log, {anon / 1024:.1f} MiB anonymous; "
                  f"bound 1.25 x kept + 64 = {bound:.1f} MiB")
    if window:
        window_job(args, tool, log, saved, out)
    if view:
        view_job(args, log)
    if adversarial:
        adversarial_job(args, tool, out)
    if regex_suite:
        regex_suite_job(args, tool, log, out)
    if long_lines:
        long_lines_job(args, tool, log)
    if keep_all:
        keep_all_job(args, tool, saved, out)
    if folders:
        folders_job(args, tool, out)
    if grep_log:
        grep_job(args, "grep", tool, [log], [], out)
    if grep_folders:
        grep_job(args, "grep-folders", tool, [ensure_tree(args.build, args.folder_big_size)], ["-uuu"], out)
    if follow:
        follow_job(args)
    print("ratio = pelmark-filter's median / the peer's median (below 1.0: pelmark is faster)")


def window_job(args, tool, log, saved, out):
    """The window's run (started with "Filter") against pelmark-filter --output, alternating;
    then the window's answers on that result, the longest stalls of its thread while it saves
    the result and while a second run replaces it, and how soon the process ends once the
    window is closed."""
    bench = os.path.join(args.build, "bench", "pelmark-window-bench")
    if not os.path.exists(bench):
        print("window: pelmark-window-bench was not built")
        return
    cli = [tool, "--contains= INFO ", "--case-sensitive=contains", "--encoding=utf-8", f"--output={saved}", log]
    cli_times, runs, reports = [], [], []
    for _ in range(args.rounds):
        cli_times.append(timed(cli, out)[0])
        process = subprocess.Popen([bench, log, saved], stdout=subprocess.PIPE, text=True)
        lines = process.stdout.read().splitlines()
        if process.wait() != 0:
            raise subprocess.CalledProcessError(process.returncode, bench)
        ended = time.monotonic()
        report = dict(line.split() for line in lines)
        report["close_ms"] = str((ended - float(report["close_at_s"])) * 1000)
        reports.append(report)
        runs.append(float(report["run_ms"]) / 1000)
    cli_median, run_median = statistics.median(cli_times), statistics.median(runs)
    print(f"{'window':<14} {'Filter run':<13} {run_median:9.3f} {run_median / cli_median:7.2f} "
          f"{max(float(r['peak_after_run_mib']) for r in reports):9.1f}   (ratio to pelmark-filter --output "
          f"{cli_median:.3f} s)")
    for key in ["first_paint_ms", "scroll_to_end_ms", "page_up_ms", "scroll_to_middle_ms", "page_down_ms",
                "select_all_ms", "copy_ms", "clipboard_first_read_ms", "save_ms", "save_stall_ms",
                "rerun_ms", "rerun_stall_ms", "close_ms"]:
        values = [float(r[key]) for r in reports]
        print(f"{'':<14} {key[:-3]:<22} median {statistics.median(values):8.1f} ms, max {max(values):8.1f} ms")
    values = [float(r["copy_anon_mib"]) for r in reports]
    print(f"{'':<14} {'copy_anon':<22} median {statistics.median(values):8.1f} MiB (anonymous memory "
          f"after copy and read, {float(reports[0]['kept_mib']):.1f} MiB kept)")


def view_job(args, log):
    """The repaint of a page of new result lines with the criteria's matches marked, against
    the same pages unmarked, alternating, pinned to 2 and to 4 processors."""
    bench = os.path.join(args.build, "bench", "pelmark-view-bench")
    if not os.path.exists(bench):
        print("view: pelmark-view-bench was not built")
        return

    def page_ms(command):
        lines = subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True).stdout.splitlines()
        return dict(line.split() for line in lines)

    for cores in ("0-1", "0-3"):
        marked, plain, kept = [], [], "0"
        for _ in range(args.rounds):
            report = page_ms(["taskset", "-c", cores, bench, log])
            marked.append(float(report["page_median_ms"]))
            kept = report["kept_lines"]
            plain.append(float(page_ms(["taskset", "-c", cores, bench, log, "--plain"])["page_median_ms"]))
        m, p = statistics.median(marked), statistics.median(plain)
        print(f"{'view':<14} {'cpus ' + cores:<13} page marked {m:.3f} ms, plain {p:.3f} ms, ratio {m / p:.2f} "
              f"({kept} kept lines)")
    print(f"{'view':<14} {'file view':<13} not measured: the view of a line in its file is not built yet")


def adversarial_job(args, tool, out):
    """One 8 MB line "abab...aa" and a 50,000-character needle "abab...b" that never occurs."""
    path = os.path.join(ROOT, "bench", "data", "adversarial.log")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(b"ab" * (4 * 1000 * 1000 - 1) + b"aa\n")
    needle = "ab" * 25000 + "b"
    commands = {
        "pelmark": [tool, f"--contains={needle}", "--case-sensitive=contains", "--encoding=utf-8", path],
        "grep -F": ["grep", "-F", needle, path],
    }
    times = {k: [] for k in commands}
    for _ in range(max(1, args.rounds // 2)):
        for key, command in commands.items():
            times[key].append(timed(command, out)[0])
    ours = statistics.median(times["pelmark"])
    for key in commands:
        median = statistics.median(times[key])
        ratio = "" if key == "pelmark" else f"{ours / median:7.2f}"
        print(f"{'adversarial':<14} {key:<13} {median:9.3f} {ratio:>7}")


def ensure_tree(build, big_size):
    """bench/data/tree-<big_size>/: 20,000 logs of about 3 KB (cut at line breaks from one
    generated log) in 100 folders, and three logs of big_size bytes at the top."""
    data = os.path.join(ROOT, "bench", "data")
    tree = os.path.join(data, f"tree-{big_size}")
    done = os.path.join(tree, ".complete")
    if os.path.exists(done):
        return tree
    print(f"generating the folders job's tree in {tree} ...", file=sys.stderr)
    make_log = os.path.join(build, "bench", "pelmark-make-log")
    os.makedirs(tree, exist_ok=True)
    source = os.path.join(data, "tree-source.log")
    subprocess.run([make_log, source, str(70 << 20)], check=True)
    with open(source, "rb") as f:
        text = f.read()
    os.remove(source)
    at = 0
    for folder in range(100):
        path = os.path.join(tree, f"service-{folder:03}")
        os.makedirs(path, exist_ok=True)
        for index in range(200):
            end = text.index(b"\n", at + 2500 + (folder * 200 + index) % 1000) + 1
            with open(os.path.join(path, f"app-{index:03}.log"), "wb") as f:
                f.write(text[at:end])
            at = end
    for index in range(3):
        subprocess.run([make_log, os.path.join(tree, f"big-{index}.log"), str(big_size + index * 4096)],
                       check=True)
    open(done, "w").close()
    return tree


def folders_job(args, tool, out):
    """A tree of many small logs and a few large ones, walked by each program."""
    tree = ensure_tree(args.build, args.folder_big_size)
    commands = {
        "pelmark": [tool, "--contains=TIMEOUT", "--encoding=utf-8", tree],
        "rg -uuu": ["rg", "-uuu", "-i", "-F", "TIMEOUT", tree],
        "grep -r": ["grep", "-r", "-i", "-F", "TIMEOUT", tree],
    }
    times = {k: [] for k in commands}
    peaks = {k: 0 for k in commands}
    lines = {}
    for _ in range(args.rounds):
        for key, command in commands.items():
            seconds, peak = timed(command, out)
            times[key].append(seconds)
            peaks[key] = max(peaks[key], peak)
            with open(out, "rb") as f:
                lines[key] = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
    if len(set(lines.values())) != 1:
        sys.exit(f"folders: the programs kept different numbers of lines: {lines}")
    ours = statistics.median(times["pelmark"])
    for key in commands:
        median = statistics.median(times[key])
        ratio = "" if key == "pelmark" else f"{ours / median:7.2f}"
        print(f"{'folders':<14} {key:<13} {median:9.3f} {ratio:>7} {peaks[key] / 1024:9.1f}")
    print(f"{'':<14} 20,000 logs of ~3 KB and 3 of {args.folder_big_size >> 20} MiB; "
          f"{lines['pelmark']} lines kept by each")


# The grep habits: the same options for pelmark-filter and rg.
GREP_HABITS = [
    ("PATTERN", ["refused"]),
    ("-w", ["-w", "ERROR"]),
    ("-v", ["-v", "INFO"]),
    ("-o", ["-o", "timeout [0-9]+"]),
    ("-i", ["-i", "timeout"]),
]


def grep_job(args, name, tool, paths, rg_options, out):
    """Each grep habit run by pelmark-filter and by rg, alternately; the same lines each."""
    for label, options in GREP_HABITS:
        commands = {
            "pelmark": [tool] + options + paths,
            "rg": ["rg"] + rg_options + options + paths,
        }
        times = {k: [] for k in commands}
        peaks = {k: 0 for k in commands}
        lines = {}
        for _ in range(args.rounds):
            for key, command in commands.items():
                seconds, peak = timed(command, out)
                times[key].append(seconds)
                peaks[key] = max(peaks[key], peak)
                lines[key] = count_lines(out)
        if len(set(lines.values())) != 1:
            sys.exit(f"{name} {label}: the programs printed different numbers of lines: {lines}")
        ours = statistics.median(times["pelmark"])
        for key in commands:
            median = statistics.median(times[key])
            ratio = "" if key == "pelmark" else f"{ours / median:7.2f}"
            print(f"{name:<14} {label + ' ' + key:<13} {median:9.3f} {ratio:>7} {peaks[key] / 1024:9.1f}")


# (pattern, case-sensitive): the kinds of pattern a log user types.
REGEX_SUITE = [
    (r"refused|TIMEOUT|expires", True),  # alternation of words
    (r"(timeout|refused|denied) .*(upstream|downstream)$", True),  # alternation plus anchor
    (r"^2026-12-0[1-9] \d\d:\d\d:\d\d\.\d{3} ERROR", True),  # anchored prefix, digits
    (r"\[(auth|db)\] .*refused", True),  # text after a group
    (r"[A-Z]{5} \[cache\]", True),  # class with a repeat
    (r"in \d{4,} ms$", True),  # bounded repeat of digits, anchor
    (r"^\S+ \S+ WARN", True),  # line-anchored prefix
    (r"^\S+ \S+ (ERROR|WARN) \[(db|auth)\]", True),  # anchored alternations
    (r"\bsession\b.{1,20}\bexpires\b", True),  # word boundaries, bounded gap
    (r"\bjob \d+ finished after [1-3] attempts\b", True),  # word boundaries, digits
    (r"timeout waiting", False),  # unticked, no k or s
    (r"cache miss for key", False),  # unticked, with k and s
    (r"error|warn", False),  # unticked alternation
    (r"Größe des Puffers: \d+", True),  # a literal beyond ASCII
]


def count_lines(path):
    with open(path, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))


def regex_suite_job(args, tool, log, out):
    """Each pattern of REGEX_SUITE against rg and grep -P, alternating, with kept-line counts."""
    ratios = []
    for number, (pattern, case_sensitive) in enumerate(REGEX_SUITE, 1):
        fold = [] if case_sensitive else ["-i"]
        commands = {
            "pelmark": [tool, f"--regex={pattern}", "--encoding=utf-8", log]
            + (["--case-sensitive=regex"] if case_sensitive else []),
            "rg": ["rg"] + fold + ["-e", pattern, log],
            "grep -P": ["grep", "-P"] + fold + ["-e", pattern, log],
        }
        times = {k: [] for k in commands}
        kept = {}
        for _ in range(args.rounds):
            for key, command in commands.items():
                times[key].append(timed(command, out)[0])
                kept[key] = count_lines(out)
        ours = statistics.median(times["pelmark"])
        print(f"regex-suite {number:>2}: {pattern!r}{'' if case_sensitive else ' (ignoring case)'}")
        for key in commands:
            median = statistics.median(times[key])
            ratio = "" if key == "pelmark" else f"{ours / median:7.2f}"
            print(f"{'':<14} {key:<13} {median:9.3f} {ratio:>7}   {kept[key]} lines")
        ratios.append(ours / statistics.median(times["rg"]))
    print(f"{'regex-suite':<14} {'median to rg':<13} {'':>9} {statistics.median(ratios):7.2f}   "
          f"worst {max(ratios):.2f} (pattern {ratios.index(max(ratios)) + 1})")


UTF16_PATTERN = r"^\S+ \S+ (ERROR|WARN) \[(db|auth)\]"

# (pattern, case-sensitive): patterns that backtrack much on long lines.
LONG_LINE_PATTERNS = [
    (r"(?:\w+\s)*\d", True),
    (r"(?:[a-z]+ )*[0-9]", True),
    (r"(a|b)*é", False),
    (r"^(?:a|aa)*$", True),
    (r"a.*éé", True),
    (r"(a|aa)*(b|c)", True),
    (r"(a|x).*b.*c.*d", True),
    (r"ERROR.*refused", True),
    (r"\bsession\b.{1,20}\bexpires\b", True),
    (r"(\w+)\s+\1\b", True),
    (r"^\S+ \S+ (ERROR|WARN)", True),
    (r"(\d+\.)+\d+ ms$", True),
]


def long_lines(log, size):
    """One line of each shape, `size` bytes long."""
    with open(log, "rb") as f:
        text = f.read(1 << 20).decode("utf-8", "replace").split("\n")
    logish = " ".join(text[:2000])
    words = "alpha beta gamma delta epsilon " * (size // 30 + 1)
    shapes = {
        "words": words[:size],
        "a...b": "a" * (size - 2) + "_b",
        "abc": ("abc" * (size // 3 + 1))[:size],
        "d abc": "d" + ("abc" * (size // 3 + 1))[:size - 1],
        "log": (logish * (size // max(len(logish), 1) + 1))[:size],
    }
    return shapes


def long_lines_job(args, tool, log):
    """Each LONG_LINE_PATTERNS pattern on each long line, pelmark-filter -c against grep -P -c."""
    data = os.path.join(ROOT, "bench", "data", "long-lines")
    os.makedirs(data, exist_ok=True)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    differ, worst, ours_total, grep_total = [], (0.0, ""), 0.0, 0.0
    for kb in (1, 10, 100):
        for shape, line in long_lines(log, kb * 1000).items():
            path = os.path.join(data, f"{shape.replace(' ', '-').replace('.', '')}-{kb}k.log")
            with open(path, "w", encoding="utf-8") as f:
                f.write(line + "\n")
            for pattern, case_sensitive in LONG_LINE_PATTERNS:
                ours_cmd = [tool, "-c", f"--regex={pattern}", "--encoding=utf-8", path] + (
                    ["--case-sensitive=regex"] if case_sensitive else [])
                grep_cmd = ["grep", "-P", "-c"] + ([] if case_sensitive else ["-i"]) + ["-e", pattern, path]
                start = time.perf_counter()
                ours = subprocess.run(ours_cmd, capture_output=True, text=True, env=env)
                ours_s = time.perf_counter() - start
                start = time.perf_counter()
                try:
                    grep = subprocess.run(grep_cmd, capture_output=True, text=True, env=env, timeout=60)
                    grep_s = time.perf_counter() - start
                except subprocess.TimeoutExpired:
                    grep, grep_s = None, 60.0
                ours_total += ours_s
                grep_total += grep_s
                name = f"{pattern!r} on {shape} {kb} KB"
                if ours_s > worst[0]:
                    worst = (ours_s, name)
                if grep is None or grep.returncode == 2:
                    continue  # grep -P gave up: no answer to compare with
                answer = ours.stdout.strip() if ours.returncode in (0, 1) else ours.stderr.strip()
                if answer != grep.stdout.strip():
                    differ.append(f"{name}: pelmark {answer!r}, grep -P {grep.stdout.strip()!r}")
    for line in differ:
        print(f"{'long-lines':<14} differs: {line}")
    print(f"{'long-lines':<14} answers that differ from grep -P: {len(differ)} (aim: none)")
    print(f"{'long-lines':<14} worst line {worst[0]:.3f} s ({worst[1]}) (aim: under 1 s)")
    print(f"{'long-lines':<14} {'pelmark':<13} {ours_total:9.3f}")
    print(f"{'long-lines':<14} {'grep -P':<13} {grep_total:9.3f} {ours_total / grep_total:7.2f}")


def same_lines(log, saved):
    """True when `saved` holds a mark and exactly the lines of `log` joined by CR LF."""
    with open(log, "rb") as a, open(saved, "rb") as b:
        if b.read(3) != b"\xef\xbb\xbf":
            return False
        carry = b""
        while True:
            chunk = b.read(1 << 24)
            if not chunk:
                break
            text = (carry + chunk)
            carry = b"\r" if text.endswith(b"\r") else b""
            text = text[:-1] if carry else text
            text = text.replace(b"\r\n", b"\n")
            if a.read(len(text)) != text:
                return False
        rest = a.read()
        return carry == b"" and rest in (b"", b"\n")


def keep_all_job(args, tool, saved, out):
    """Every line of a large log kept with --output: peak anonymous memory and the saved bytes."""
    data = os.path.join(ROOT, "bench", "data")
    big = os.path.join(data, f"log-{args.big_size}.log")
    if not os.path.exists(big):
        print(f"generating {args.big_size} bytes of log ...", file=sys.stderr)
        subprocess.run([os.path.join(args.build, "bench", "pelmark-make-log"), big, str(args.big_size)],
                       check=True)
    # Every line lacks this text, so every line is kept.
    command = [tool, "--lacks=\x01never\x01", "--encoding=utf-8", f"--output={saved}", big]
    seconds, peak = timed(command, out, sample_anon=True)
    same = same_lines(big, saved)
    print(f"{'keep-all':<14} {'pelmark':<13} {seconds:9.3f} {'':>7} {peak / 1024:9.1f}   peak RssAnon for "
          f"{os.path.getsize(big) / 1024 / 1024:.0f} MiB kept (target 700 MiB); saved file "
          f"{'byte-identical to the lines' if same else 'DIFFERS from the input'}")
    os.remove(saved)


def cpu_seconds(pid):
    """User and system time of a running process, from /proc."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Follower:
    """A follower of the log on its own processors; a thread notes when each line arrives."""

    def __init__(self, command, cpus):
        self.arrived = {}
        self.lines = 0
        self.proc = subprocess.Popen(["taskset", "-c", cpus] + command, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        for line in self.proc.stdout:
            now = time.perf_counter()
            self.lines += 1
            self.arrived.setdefault(int(line.split(b" ", 1)[0]), now)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait()
        self.thread.join()
        return code


def follow_job(args):
    """The latency from a write to the follower's output, and the processor time while idle."""
    probe = os.path.join(args.build, "bench", "pelmark-follow-probe")
    if not os.path.exists(probe):
        print("follow: pelmark-follow-probe was not built")
        return
    log = os.path.join(ROOT, "bench", "data", "follow.log")
    os.makedirs(os.path.dirname(log), exist_ok=True)
    commands = {
        "pelmark": [probe, log],
        "pelmark poll": [probe, "--poll", log],
        "tail -F": ["tail", "-F", "-n", "+1", log],
        # GNU tail's own polling, at the probe's interval.
        "tail -F poll": ["tail", "-F", "---disable-inotify", "-s", "0.25", "-n", "+1", log],
    }
    peers = {"pelmark": "tail -F", "pelmark poll": "tail -F poll"}
    count = int(args.follow_rate * args.follow_seconds)
    print(f"{'follow':<14} {'follower':<13} {'median ms':>9} {'ratio':>7} {'p99 ms':>8} {'max ms':>8} "
          f"{'idle CPU %':>10}   ({count} lines at {args.follow_rate}/s)")
    for cpus in ("0-1", "0-3"):
        with open(log, "wb"):
            pass
        followers = {key: Follower(command, cpus) for key, command in commands.items()}
        time.sleep(0.5)  # each has opened the file and waits
        written = {}
        with open(log, "ab", buffering=0) as f:
            start = time.perf_counter()
            for seq in range(count):
                # Half of each line first, the rest with its break a moment later: a
                # follower must not hand out the half.
                due = start + seq / args.follow_rate
                time.sleep(max(0.0, due - time.perf_counter()))
                line = f"{seq} 2026-12-01 12:00:00.000 INFO [bench] steady line {seq:08}\n".encode()
                f.write(line[:20])
                written[seq] = time.perf_counter()
                f.write(line[20:])
                written[seq] = time.perf_counter()
        deadline = time.perf_counter() + 5
        while time.perf_counter() < deadline and any(len(x.arrived) < count for x in followers.values()):
            time.sleep(0.05)
        time.sleep(0.5)  # the last wake-ups settle
        idle_start = {key: cpu_seconds(x.proc.pid) for key, x in followers.items()}
        time.sleep(args.follow_idle)
        idle = {key: (cpu_seconds(x.proc.pid) - idle_start[key]) / args.follow_idle * 100
                for key, x in followers.items()}
        codes = {key: x.stop() for key, x in followers.items()}
        medians = {}
        rows = []
        for key, follower in followers.items():
            if follower.lines != count or any(s not in follower.arrived for s in range(count)):
                sys.exit(f"follow: {key} gave {follower.lines} lines for {count}")
            if key in peers and codes[key] != 0:
                sys.exit(f"follow: {key} ended with status {codes[key]} on SIGTERM")
            latencies = sorted((follower.arrived[s] - written[s]) * 1000 for s in range(count))
            medians[key] = statistics.median(latencies)
            p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
            rows.append((key, medians[key], p99, latencies[-1]))
        for key, median, p99, worst in rows:
            ratio = f"{median / medians[peers[key]]:7.2f}" if key in peers else ""
            print(f"{'follow ' + cpus:<14} {key:<13} {median:9.2f} {ratio:>7} {p99:8.2f} {worst:8.2f} "
                  f"{idle[key]:10.2f}")
    os.remove(log)
    print(f"{'':<14} latency from the end of each write to its line on the follower's output; "
          f"ratio = median / the same kind of\n{'':<14} tail -F's median; idle CPU is counted in "
          f"clock ticks ({100 / os.sysconf('SC_CLK_TCK') / args.follow_idle:.2f} % a tick)")


if __name__ == "__main__":
    main()
