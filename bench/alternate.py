#!/usr/bin/env python3
"""Times commands in alternation: A B C A B C ..., each with its output thrown away.

usage: bench/alternate.py [--runs N] [--warmup W] JSON_OUT COMMAND [COMMAND ...]
       (each COMMAND one string, split as a shell splits words; no shell runs it)

Timing the commands one after another (all runs of A, then all of B) lets the
machine's speed drift between them: on a shared machine that moves a ratio by
more than the change being measured. Here each round runs every command once,
and the ratio of each command to the last one (the peer) is taken round by
round; the median of those ratios is the figure. JSON_OUT receives, for each
command, its median wall and processor seconds and its median ratio to the peer.
"""
import argparse
import json
import resource
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv):
    """Wall and processor seconds (user + system) of one run of argv."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"alternate.py: {shlex.join(argv)} exited with {done.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("json_out")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = [shlex.split(c) for c in args.commands]
    for _ in range(args.warmup):
        for argv in commands:
            run_once(argv)
    walls = [[] for _ in commands]
    cpus = [[] for _ in commands]
    for _ in range(args.runs):
        for k, argv in enumerate(commands):
            wall, cpu = run_once(argv)
            walls[k].append(wall)
            cpus[k].append(cpu)
    peer = walls[-1]
    results = []
    for k, command in enumerate(args.commands):
        results.append({
            "command": command,
            "wall": statistics.median(walls[k]),
            "cpu": statistics.median(cpus[k]),
            "ratio": statistics.median(w / p for w, p in zip(walls[k], peer)),
        })
    with open(args.json_out, "w", encoding="utf-8") as out:
        json.dump({"runs": args.runs, "results": results}, out, indent=1)
    for r in results:
        print(f"{r['wall'] * 1000:9.1f} ms wall {r['cpu'] * 1000:9.1f} ms cpu "
              f"{r['ratio']:6.2f} of the last  {r['command']}")


if __name__ == "__main__":
    main()
