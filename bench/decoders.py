#!/usr/bin/env python3
"""Times the decoders the engine could use for each compressed format against the format's
own tool, on the bench log compressed as users find it, and prints ratios.

    bench/decoders.py [--build DIR] [--size BYTES] [--rounds N] [--cores 2,4] [--first-cpu N]

The log (bench/data/log-<size>.log, made by pelmark-make-log) is compressed once with
`gzip -6`, `xz -6`, `xz -6 -T4` (several blocks, as newer xz writes by default), `zstd -3`
and `bzip2`. Each row decodes the whole file to nothing with one candidate of
pelmark-decoder-bench; the peer is `gzip -dc`, `xz -dc`, `zstd -dc` or `bzip2 -dc` to
/dev/null (`xz -dc -T0` for the blocks), run alternately with the candidates, ROUNDS
times, all pinned with taskset to the same CORES processors. The table shows median wall
seconds and the ratio to the peer (below 1: faster than the tool). `ahead+count` is the
front end decoding on its own thread while the caller counts lines; its ratio to the
fastest decoder alone shows what the hand-over costs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FORMATS = [
    # suffix, compress command, peer, candidates
    ("gz", ["gzip", "-6", "-c"], ["gzip", "-dc"],
     ["isal", "zlib", "libdeflate", "libarchive", "reader", "ahead+count"]),
    ("xz", ["xz", "-6", "-c"], ["xz", "-dc"],
     ["xz", "xz-mt", "libarchive", "reader", "ahead+count"]),
    # As xz 5.6 and later write by default: blocks that threads decode side by side.
    ("blocks.xz", ["xz", "-6", "-T4", "-c"], ["xz", "-dc", "-T0"], ["xz", "xz-mt"]),
    ("zst", ["zstd", "-3", "-q", "-c"], ["zstd", "-dc"],
     ["zstd", "libarchive", "reader", "ahead+count"]),
    ("bz2", ["bzip2", "-c"], ["bzip2", "-dc"], ["bzip2", "libarchive", "reader", "ahead+count"]),
]


def ensure_inputs(build, size):
    data = os.path.join(ROOT, "bench", "data")
    os.makedirs(data, exist_ok=True)
    log = os.path.join(data, f"log-{size}.log")
    if not os.path.exists(log):
        print(f"generating {size} bytes of log ...", file=sys.stderr)
        subprocess.run([os.path.join(build, "bench", "pelmark-make-log"), log, str(size)], check=True)
    inputs = {}
    for suffix, compress, _, _ in FORMATS:
        path = f"{log}.{suffix}"
        if not os.path.exists(path):
            print(f"compressing {path} ...", file=sys.stderr)
            with open(path + ".part", "wb") as out:
                subprocess.run(compress + [log], stdout=out, check=True)
            os.rename(path + ".part", path)
        inputs[suffix] = path
    return inputs


def timed(command):
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, check=True)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size", type=int, default=1 << 30)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", default="2,4")
    parser.add_argument("--first-cpu", type=int, default=0)
    args = parser.parse_args()

    tool = os.path.join(args.build, "bench", "pelmark-decoder-bench")
    inputs = ensure_inputs(args.build, args.size)
    for cores in (int(c) for c in args.cores.split(",")):
        cpus = f"{args.first_cpu}-{args.first_cpu + cores - 1}"
        pin = ["taskset", "-c", cpus]
        print(f"\n{cores} cores (taskset -c {cpus}), median of {args.rounds}")
        print(f"{'format':10} {'decoder':14} {'seconds':>8} {'ratio to peer':>14}")
        for suffix, _, peer, candidates in FORMATS:
            path = inputs[suffix]
            commands = {" ".join(peer): pin + peer + [path]}
            for candidate in candidates:
                commands[candidate] = pin + [tool, candidate, path]
            times = {name: [] for name in commands}
            for _ in range(args.rounds):
                for name, command in commands.items():
                    times[name].append(timed(command))
            peer_name = " ".join(peer)
            peer_time = statistics.median(times[peer_name])
            for name, samples in times.items():
                median = statistics.median(samples)
                print(f"{suffix:10} {name:14} {median:8.3f} {median / peer_time:14.2f}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
