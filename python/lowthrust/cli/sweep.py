"""``lowthrust sweep``: solve a problem over a grid of parameters into a CSV file."""

import argparse
import math
import sys
import time
from typing import Any

from .. import checks
from ..sweep import (PARAMETERS, SOLVED, Grid, ResultsWriteError, SweepError, parse_vary,
                     run as run_sweep)
from .common import (EXIT_FAILED, EXIT_OK, PROG, InputError, add_output_options, check_writable,
                     error, read_problem)


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "sweep", help="solve a problem over a grid of parameters into a CSV file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the problem of an XML file at every point of a grid of parameters, "
        "each point warm-started from a solved neighbour, on all cores or a Dask cluster; one "
        "CSV row per point, written as it completes.",
        epilog=_parameters_help() + "\n\nexamples:\n"
        f"  {prog} sweep examples/gto_geo.xml --vary thrust=0.1:1.0:10 "
        "--vary mass=1000,1500,2000 -o results.csv\n"
        f"  {prog} sweep problem.xml --vary target.inc=0:10:11 -o r.csv --resume\n"
        f"  {prog} sweep problem.xml --vary isp=1500:3000:4 -o r.csv "
        "--scheduler tcp://127.0.0.1:8786\n"
        f"  {prog} sweep examples/gto_geo_eclipse.xml --vary epoch=0:365:74 -o dates.csv  "
        "# a year of launch dates\n"
        f"  {prog} sweep problem.xml --vary epoch=2000-03-20,2000-09-22 "
        "--vary eclipse=none,cylindrical -o r.csv\n\n"
        "exit status: 0 every point solved, 1 some points failed (their rows say why), 2 bad "
        "input, 130 interrupted (the completed rows are kept)")
    _add_arguments(parser)
    add_output_options(parser, newton=True)
    parser.set_defaults(run=run)


def _add_arguments(parser: Any) -> None:
    parser.add_argument("problem", metavar="PROBLEM.xml", help="XML problem file")
    parser.add_argument("--vary", action="append", required=True, metavar="NAME=VALUES",
                        help="a parameter and its values, start:stop:count or v1,v2,... "
                             "(repeat for a grid of several parameters); epoch takes ISO "
                             "dates, or days after the file's <epoch>")
    parser.add_argument("-o", "--out", required=True, metavar="RESULTS.csv",
                        help="CSV file of the results, one row per point, written as the "
                             "points complete")
    parser.add_argument("--jobs", type=int, default=0, metavar="N",
                        help="worker processes of the local engine (default 0: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on the workers of this Dask distributed scheduler "
                             "(tcp://host:port) instead of local processes")
    parser.add_argument("--search", action="store_true",
                        help="solve the points that fail from their neighbour and the file's "
                             "guess by the search for the best transfer")
    done = parser.add_mutually_exclusive_group()
    done.add_argument("--resume", action="store_true",
                      help="skip the points already in the results file")
    done.add_argument("--overwrite", action="store_true",
                      help="replace an existing results file")
    parser.add_argument("--retry-failed", action="store_true",
                        help="with --resume, solve the failed points of the file again (their "
                             "rows are replaced)")


def _parameters_help() -> str:
    """The parameters and their units, for --help."""
    lines = ["parameters (units as in the problem file):"]
    for name, parameter in PARAMETERS.items():
        lines.append(f"  {name:<12} {parameter.unit or '-':<4} {parameter.what}")
    return "\n".join(lines)


def run(args: argparse.Namespace) -> int:
    """Exit 0 when every point solved, 1 when some failed (each has its row), 2 for bad input,
    130 on Ctrl-C (every completed row kept)."""
    grid: Grid = []
    try:
        for text in args.vary:
            name, values = parse_vary(text)
            if any(name == n for n, _ in grid):
                raise SweepError(f"the parameter {name} is varied twice")
            grid.append((name, values))
    except SweepError as exc:
        raise InputError(str(exc)) from None
    if args.jobs < 0:
        raise InputError(f"--jobs must be 0 (one per core) or more, got {args.jobs}")
    if args.scheduler and args.jobs:
        raise InputError("--jobs sets the local processes; a Dask cluster runs on its own "
                         "workers: give one of --jobs and --scheduler")
    if args.retry_failed and not args.resume:
        raise InputError("--retry-failed applies to --resume")
    # The file's own values need not pass the physical checks: every point is checked.
    read_problem(args, trajectory=False, physical=False)
    if checks.same_file(args.out, args.problem):
        raise InputError(f"the results file {args.out} is the problem file: it would be "
                         "overwritten")
    check_writable(args.out, "results file")
    total = math.prod(len(v) for _, v in grid)
    started = time.perf_counter()
    try:
        outcome = run_sweep(args.problem, grid, jobs=args.jobs, scheduler=args.scheduler,
                            search=args.search, out=args.out, resume=args.resume,
                            retry_failed=args.retry_failed, overwrite=args.overwrite,
                            force=args.force, verbose=args.verbose,
                            progress=not args.quiet and sys.stderr.isatty())
    except ResultsWriteError as exc:
        error(str(exc))
        return EXIT_FAILED
    except SweepError as exc:
        raise InputError(str(exc)) from None
    except KeyboardInterrupt:
        if not args.quiet:
            print(f"{PROG}: sweep interrupted: the completed points are in {args.out} "
                  f"(--resume continues)", file=sys.stderr)
        raise
    rows = [r for r in outcome.rows if r is not None]
    solved = [r for r in rows if r["code"] == SOLVED]
    if not args.quiet:
        starts = {k: sum(1 for r in solved if r["start"] == k)
                  for k in ("neighbour", "guess", "search", "minimum time")}
        evaluations = sum(int(r["evaluations"] or 0) for r in rows)
        print(f"{PROG}: sweep of {total} points into {args.out}: {outcome.ran} run, "
              f"{outcome.skipped} already there; {len(solved)} solved ("
              + ", ".join(f"{n} from the {k}" for k, n in starts.items() if n)
              + f"), {len(rows) - len(solved)} failed; {evaluations} residual evaluations, "
              f"{time.perf_counter() - started:.1f} s")
    if len(solved) < total:
        print(f"{PROG}: error: {total - len(solved)} of {total} points have no transfer "
              f"(their rows in {args.out} say why)", file=sys.stderr)
        return EXIT_FAILED
    return EXIT_OK
