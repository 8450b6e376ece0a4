"""Random transfers solved without a guess: a held-out-style benchmark of the search.

Generates a seeded set of transfer problems (GTO, LEO, MEO, HEO and sun-synchronous starts; GEO,
circular and elliptic targets; the five target kinds; thrust, mass and specific impulse drawn over
wide ranges; with and without J2), writes each as a problem file without an initial guess, solves
it with ``python3 -m lowthrust solve`` as a user runs it (a process per problem, the transfer time
from its ``--json`` file) and compares the transfer time with the best one ever found for that
problem (``bench/best_known.json``). The set is 40 problems of every kind (``--count``) and 16 of
the kinds a search finds hardest (``--hard``: LEO starts with J2 to targets fixing the node or the
pericentre, LEO to GEO with J2, MEO starts to pericentre targets, thrust at 1-5 % of gravity).

    PYTHONPATH=build/python /usr/bin/python3 bench/random_transfers.py            # the table
    PYTHONPATH=build/python /usr/bin/python3 bench/random_transfers.py --record   # also lower the
                                                                                  # best known times
    ... --thorough   # a long search per problem through the library (160 starts, no early
                     # stop, 40 iterations a start): for the best known

A problem is at the best known optimum when its transfer time is within 1e-4 (relative) of the
best known one: distinct extremals differ by far more, and the repeated solves of one extremal
agree to about 1e-8.
"""

import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Any, Dict, List, Tuple

MU = 3.986004418e14
RADIUS = 6378137.0
J2 = 1.08263e-3
GEO = 42164137.0
AT_BEST_TOL = 1e-4  # relative, see the module's docstring

HERE = os.path.dirname(os.path.abspath(__file__))
BEST_KNOWN = os.path.join(HERE, "best_known.json")


def _start(rng: random.Random) -> Tuple[str, Dict[str, float]]:
    kind = rng.choice(["GTO", "LEO", "MEO", "HEO", "SSO"])
    if kind == "GTO":
        hp, ha, inc = rng.uniform(200e3, 600e3), rng.uniform(30000e3, 36000e3), rng.uniform(0, 28.5)
    elif kind == "LEO":
        hp = ha = rng.uniform(400e3, 1200e3)
        inc = rng.uniform(0, 52)
    elif kind == "MEO":
        hp = rng.uniform(8000e3, 20000e3)
        ha = hp + rng.uniform(0, 4000e3)
        inc = rng.uniform(0, 60)
    elif kind == "HEO":
        hp, ha, inc = rng.uniform(600e3, 1500e3), rng.uniform(20000e3, 39000e3), rng.uniform(55, 65)
    else:
        hp = ha = rng.uniform(600e3, 900e3)
        inc = rng.uniform(97, 99)
    a = RADIUS + 0.5 * (hp + ha)
    e = (ha - hp) / (2 * RADIUS + hp + ha)
    return kind, {"sma": a, "ecc": e, "inc": inc, "aop": rng.uniform(0, 360),
                  "raan": rng.uniform(0, 360), "L": rng.uniform(0, 360)}


def _target(rng: random.Random, start: Dict[str, float]) -> Tuple[str, str, Dict[str, float]]:
    kind = rng.choice(["GEO", "circular", "elliptic"])
    if kind == "GEO":
        return kind, "ORBIT", {"sma": GEO, "ecc": 0.0, "inc": 0.0, "aop": 0.0, "raan": 0.0}
    if kind == "circular":
        low_start = start["sma"] < 2e7
        a = start["sma"] * (rng.uniform(1.2, 3.0) if low_start else rng.uniform(0.6, 1.6))
        a = min(max(a, RADIUS + 1000e3), 60000e3)
        inc = max(0.0, start["inc"] + rng.uniform(-15, 15))
        constraint = rng.choice(["ORBIT", "ENERGY", "SMA_ECC_INC_RAAN"])
        return kind, constraint, {"sma": a, "ecc": 0.0, "inc": inc, "aop": 0.0,
                                  "raan": start["raan"]}
    a = rng.uniform(15000e3, 40000e3)
    e = rng.uniform(0.05, 0.6)
    a = max(a, (RADIUS + 1000e3) / (1 - e))
    inc = max(2.0, start["inc"] + rng.uniform(-15, 15))
    constraint = rng.choice(["SMA_ECC_INC", "SMA_ECC_INC_AOP", "SMA_ECC_INC_RAAN"])
    return kind, constraint, {"sma": a, "ecc": e, "inc": inc, "aop": rng.uniform(0, 360),
                              "raan": start["raan"]}


def generate(count: int, seed: int) -> List[Dict[str, Any]]:
    """count problems from seed; each a dict of the figures and a name."""
    rng = random.Random(seed)
    problems = []
    for index in range(count):
        start_kind, start = _start(rng)
        target_kind, constraint, target = _target(rng, start)
        # Thrust 0.05-2 N and mass 300-3000 kg, with the acceleration kept within 3e-5..1.5e-3
        # m/s^2: below, a transfer takes years; above, thrust is no longer small beside gravity
        # in low orbits and the orbit averaging stops being a fair model.
        thrust, mass = _thrust_mass(rng)
        problems.append({
            "name": f"t{index:02d}-{start_kind}-{target_kind}-{constraint}",
            "thrust": thrust, "mass": mass, "isp": rng.uniform(1500, 4000),
            "j2": J2 if rng.random() < 0.5 else 0.0, "constraint": constraint,
            "orbit": start, "target": target})
    return problems


def _thrust_mass(rng: random.Random, low: float = 3e-5,
                 high: float = 1.5e-3) -> Tuple[float, float]:
    while True:
        thrust, mass = rng.uniform(0.05, 2.0), rng.uniform(300, 3000)
        if low <= thrust / mass <= high:
            return thrust, mass


def generate_hard(count: int, seed: int) -> List[Dict[str, Any]]:
    """count problems of the kinds a search finds hardest, in turn: LEO starts with J2 to targets
    that fix the node or the pericentre, LEO to GEO with J2, MEO starts to targets that fix the
    pericentre, and thrust ratios of 1 to 5 % of the gravity at the highest apoapsis (the band
    where the checks warn)."""
    rng = random.Random(seed)
    problems = []
    for index in range(count):
        kind = ["LEO-J2-node", "LEO-GEO-J2", "MEO-aop", "high-ratio"][index % 4]
        thrust, mass = _thrust_mass(rng)
        j2 = J2
        if kind == "LEO-J2-node":
            hp = rng.uniform(400e3, 1200e3)
            start = {"sma": RADIUS + hp, "ecc": 0.0, "inc": rng.uniform(20, 60),
                     "aop": 0.0, "raan": rng.uniform(0, 360), "L": rng.uniform(0, 360)}
            constraint = rng.choice(["SMA_ECC_INC_RAAN", "SMA_ECC_INC_AOP"])
            e = rng.uniform(0.05, 0.4)
            a = max(rng.uniform(12000e3, 30000e3), (RADIUS + 1000e3) / (1 - e))
            target = {"sma": a, "ecc": e, "inc": max(2.0, start["inc"] + rng.uniform(-10, 10)),
                      "aop": rng.uniform(0, 360), "raan": start["raan"] + rng.uniform(-20, 20)}
        elif kind == "LEO-GEO-J2":
            hp = rng.uniform(400e3, 1200e3)
            start = {"sma": RADIUS + hp, "ecc": 0.0, "inc": rng.uniform(0, 55),
                     "aop": 0.0, "raan": rng.uniform(0, 360), "L": rng.uniform(0, 360)}
            constraint = "ORBIT"
            target = {"sma": GEO, "ecc": 0.0, "inc": 0.0, "aop": 0.0, "raan": 0.0}
        elif kind == "MEO-aop":
            hp = rng.uniform(8000e3, 20000e3)
            ha = hp + rng.uniform(0, 4000e3)
            a0 = RADIUS + 0.5 * (hp + ha)
            start = {"sma": a0, "ecc": (ha - hp) / (2 * a0), "inc": rng.uniform(0, 60),
                     "aop": rng.uniform(0, 360), "raan": rng.uniform(0, 360),
                     "L": rng.uniform(0, 360)}
            constraint = "SMA_ECC_INC_AOP"
            e = rng.uniform(0.05, 0.5)
            a = max(rng.uniform(15000e3, 40000e3), (RADIUS + 1000e3) / (1 - e))
            target = {"sma": a, "ecc": e,
                      "inc": max(2.0, start["inc"] + rng.uniform(-15, 15)),
                      "aop": rng.uniform(0, 360), "raan": start["raan"]}
            j2 = J2 if rng.random() < 0.5 else 0.0
        else:
            start_kind, start = _start(rng)
            _, constraint, target = _target(rng, start)
            r = max(start["sma"] * (1 + start["ecc"]), target["sma"] * (1 + target["ecc"]))
            mass = rng.uniform(300, 3000)
            thrust = rng.uniform(0.01, 0.05) * mass * MU / r ** 2
            kind = f"high-ratio-{start_kind}"
            j2 = J2 if rng.random() < 0.5 else 0.0
        problems.append({
            "name": f"h{index:02d}-{kind}-{constraint}", "thrust": thrust, "mass": mass,
            "isp": rng.uniform(1500, 4000), "j2": j2, "constraint": constraint,
            "orbit": start, "target": target})
    return problems


def problem_xml(p: Dict[str, Any]) -> str:
    def elements(values: Dict[str, float]) -> str:
        return "".join(f"    <{k}>{v:.10g}</{k}>\n" for k, v in values.items())
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<problem>
  <mode value="Optimisation"/>
  <spacecraft name="{p['name']}">
    <thrust>{p['thrust']:.6g}</thrust>
    <Isp>{p['isp']:.6g}</Isp>
    <mass>{p['mass']:.6g}</mass>
  </spacecraft>
  <dynamics>
    <mu>{MU}</mu>
    <j2>{p['j2']}</j2>
    <radius>{RADIUS}</radius>
  </dynamics>
  <ocp objective="MIN TIME">
    <terminal_constraint type="{p['constraint']}"/>
    <solver>
      <rtol>1e-8</rtol>
      <max_iter>100</max_iter>
    </solver>
  </ocp>
  <orbit type="KEPLERIAN">
{elements(p['orbit'])}  </orbit>
  <target type="KEPLERIAN">
{elements(p['target'])}  </target>
</problem>
"""


def solve_cli(path: str, jobs: int, jacobian: str = "") -> Tuple[bool, float, float, str]:
    """(solved, days, wall seconds, the search's line) of `lowthrust solve` on the problem file
    path, as a user runs it: a process of its own, the report's transfer time."""
    report = path[:-4] + ".json"
    command = [sys.executable, "-m", "lowthrust", "solve", path, "--json", report,
               "--jobs", str(jobs), "--force"] + (["--jacobian", jacobian] if jacobian else [])
    started = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    wall = time.perf_counter() - started
    search = next((line.strip() for line in result.stdout.splitlines()
                   if line.strip().startswith("search ")), "")
    if result.returncode != 0:
        return False, math.nan, wall, (result.stderr.strip().splitlines() or [""])[-1]
    with open(report) as stream:
        days = float(json.load(stream)["duration_days"])
    return True, days, wall, search


def solve(lt: Any, path: str, options: Any) -> Tuple[bool, float, float, Any]:
    """(solved, days, wall seconds, report) of the search on the problem file path."""
    with lt.quiet():
        definition, context = lt.readXml(path)
        solution = lt.LtProblemSolution()
        started = time.perf_counter()
        result, report = lt.search(definition, context, solution, False, options)
        wall = time.perf_counter() - started
    days = report.extremals[0].days if result == 0 and report.extremals else math.nan
    return result == 0, days, wall, report


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=40, help="number of problems (default 40)")
    parser.add_argument("--hard", type=int, default=16,
                        help="number of problems of the hard kinds (default 16)")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the generator")
    parser.add_argument("--jobs", type=int, default=0, help="worker threads (default: all cores)")
    parser.add_argument("--record", action="store_true", help="lower the best known times")
    parser.add_argument("--thorough", action="store_true",
                        help="many starts and no early stop, through the library (to establish "
                             "the best known times)")
    parser.add_argument("--jacobian", choices=("integrated", "difference"), default="",
                        help="the Newton iterations' Jacobian (default: the command line's)")
    parser.add_argument("--only", help="solve only the problems whose name contains this text")
    args = parser.parse_args()

    import lowthrust as lt

    best: Dict[str, float] = {}
    if os.path.exists(BEST_KNOWN):
        with open(BEST_KNOWN) as stream:
            best = json.load(stream)
    options = lt.SearchOptions()
    options.jobs = args.jobs
    options.starts = 160
    options.stallConverged = 10 ** 6
    options.maxIterations = 40
    rows = []
    problems = generate(args.count, args.seed) + generate_hard(args.hard, args.seed + 1)
    with tempfile.TemporaryDirectory() as folder:
        for p in problems:
            if args.only and args.only not in p["name"]:
                continue
            path = os.path.join(folder, p["name"] + ".xml")
            with open(path, "w") as stream:
                stream.write(problem_xml(p))
            if args.thorough:
                ok, days, wall, report = solve(lt, path, options)
                what = (f"{report.startsRun:3d} starts {report.converged:3d} conv "
                        f"{len(report.extremals):2d} extremals {report.route}")
            else:
                ok, days, wall, what = solve_cli(path, args.jobs, args.jacobian)
            known = best.get(p["name"])
            if ok and args.record and (known is None or days < known):
                best[p["name"]] = known = days
            at_best = ok and known is not None and days <= known * (1 + AT_BEST_TOL)
            rows.append((p["name"], ok, days, known, at_best, wall))
            print(f"{p['name']:44s} {'solved' if ok else 'FAILED':6s} {days:10.3f} d "
                  f"(best {known if known is not None else math.nan:10.3f}) "
                  f"{'at best' if at_best else '':7s} {wall:6.2f} s  {what}", flush=True)
    if args.record:
        with open(BEST_KNOWN, "w") as stream:
            json.dump(dict(sorted(best.items())), stream, indent=1)
            stream.write("\n")
    n = len(rows)
    walls = [r[5] for r in rows]
    print("\n| problems | solved | at the best known | median wall time | worst wall time |")
    print("|---|---|---|---|---|")
    print(f"| {n} | {sum(r[1] for r in rows)}/{n} | {sum(r[4] for r in rows)}/{n} | "
          f"{statistics.median(walls):.2f} s | {max(walls):.2f} s |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
