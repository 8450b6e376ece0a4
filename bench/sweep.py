"""Benchmark of the sweep: a 50-point two-parameter grid of examples/gto_geo.xml (Isp 1500-3000 s
in 10 values x target inclination 0-8 deg in 5 values), cold starts (every point from the file's
guess) against warm starts (each from its solved neighbours), in residual evaluations, time spent
solving (summed over the points, in their workers) and wall time; and the warm sweep alone on N
worker processes, to be timed as a whole process; and, inside one process once the fork server
runs, a 200-point warm sweep (Isp in 20 values x inclination in 10) on 1 and on 2 processes.

    PYTHONPATH=build/python python3 bench/sweep.py                 # cold vs warm, 1 process
    PYTHONPATH=build/python python3 bench/sweep.py --warm --jobs 2  # one warm sweep, 2 processes
    PYTHONPATH=build/python python3 bench/sweep.py --warm --large --jobs 2  # the 200 points
    PYTHONPATH=build/python python3 bench/sweep.py --scaling       # 200 points, 1 and 2 processes
"""
import argparse
import importlib
import os
import statistics
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBLEM = os.path.join(REPO, "examples", "gto_geo.xml")
GRID = {"isp": "1500:3000:10", "target.inc": "0:8:5"}
LARGE_GRID = {"isp": "1500:3000:20", "target.inc": "0:8:10"}


def one_sweep(sweep, warm, jobs, grid=GRID):
    started = time.perf_counter()
    outcome = sweep.run(PROBLEM, sweep.make_grid(grid), jobs=jobs, warm=warm)
    wall = time.perf_counter() - started
    rows = [r for r in outcome.rows if r is not None]
    solved = [r for r in rows if r["code"] == sweep.SOLVED]
    solving = sum(r["wall_s"] for r in rows)  # the points in their worker, without the engine
    return len(rows), len(solved), sum(r["evaluations"] for r in solved), wall, solving


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--warm", action="store_true", help="one warm sweep only")
    parser.add_argument("--scaling", action="store_true",
                        help="the 200-point warm sweep on 1 and 2 processes")
    parser.add_argument("--large", action="store_true",
                        help="with --warm: the 200-point grid instead of the 50-point one")
    parser.add_argument("--jobs", type=int, default=1, help="worker processes (default 1)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each kind (default 3)")
    args = parser.parse_args()
    sweep = importlib.import_module("lowthrust.sweep")
    if args.scaling:
        one_sweep(sweep, True, 2, {"isp": [1800]})  # starts the fork server
        print(f"{'jobs':<4} {'points':>6} {'solving [s]':>12} {'wall [s]':>9}")
        for jobs in (1, 2):
            runs = [one_sweep(sweep, True, jobs, LARGE_GRID) for _ in range(args.repeat)]
            print(f"{jobs:<4} {runs[0][0]:>6} {statistics.median(r[4] for r in runs):>12.3f} "
                  f"{statistics.median(r[3] for r in runs):>9.2f}")
        return 0
    if args.warm:
        grid = LARGE_GRID if args.large else GRID
        points, solved, evaluations, wall, _ = one_sweep(sweep, True, args.jobs, grid)
        print(f"warm, {args.jobs} jobs: {solved}/{points} solved, {evaluations} residual "
              f"evaluations, {wall:.2f} s")
        return 0 if solved == points else 1
    print(f"{'starts':<6} {'solved':>7} {'evaluations':>12} {'per point':>10} "
          f"{'solving [s]':>12} {'wall [s]':>9}")
    for warm in (False, True):
        runs = [one_sweep(sweep, warm, args.jobs) for _ in range(args.repeat)]
        points, solved, evaluations = runs[0][:3]
        wall = statistics.median(r[3] for r in runs)
        solving = statistics.median(r[4] for r in runs)
        print(f"{'warm' if warm else 'cold':<6} {solved:>3}/{points:<3} {evaluations:>12} "
              f"{evaluations / max(solved, 1):>10.1f} {solving:>12.3f} {wall:>9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
