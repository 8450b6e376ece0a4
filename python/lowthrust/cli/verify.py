"""``lowthrust verify``: fly the solved transfer in the osculating dynamics and give the miss."""

import argparse
import json
import math
import os
import sys
from typing import Any, Dict, List, Optional, Sequence

from .. import checks, core, verify
from ..extension import require
from .common import (EXIT_FAILED, EXIT_OK, NEWTON_ITERATION_MONITOR, PROG, InputError,
                     add_output_options, add_search_options, check_outputs, epilog, error,
                     library_call, minimum_time, no_guess, one_line, read_problem)

# Rows of the flown trajectory that verify accepts (the library refuses more).
MAX_FLIGHT_ROWS = 1e6


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "verify", help="fly the solved transfer in the osculating dynamics and give the miss",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the problem (by a search when the file gives no guess or with "
        "--search; or take the file's guess with --no-solve), fly the solution in the "
        "osculating (non-averaged) dynamics with the optimal steering, and print the miss table: "
        "mean elements over one revolution against the averaged solution, osculating elements "
        "at arrival against the target.  The file's own trajectory and report are not written.",
        epilog=epilog(prog, ["verify examples/gto_geo.xml --plot verify.png",
                             "verify problem.xml --json verify.json --report misses.txt",
                             "verify problem.xml --no-solve --mode averaged"],
                      "exit status: 0 success, 1 the solve or the flight failed (or an output "
                      "could not be written), 2 bad input, 130 interrupted (no output is left)"))
    parser.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    parser.add_argument("--report", metavar="FILE", help="write the miss table to this file")
    parser.add_argument("--json", metavar="FILE",
                        help="write the figures as JSON ('-': standard output)")
    parser.add_argument("--plot", metavar="FIGURE.png",
                        help="draw the osculating elements over the averaged ones")
    parser.add_argument("--no-solve", action="store_true",
                        help="fly the file's guess as it is instead of solving first")
    parser.add_argument("--mode", choices=("averaged", "indirect", "both"), default=None,
                        help="averaged: the averaged solution's costates at the flight's time; "
                             "indirect: the costates integrated from the solved ones, a "
                             "minimum-time transfer without eclipses only (default: every mode "
                             "that can fly the problem)")
    parser.add_argument("--points-per-revolution", type=int, default=20, metavar="N",
                        help="rows of the flown trajectory per revolution (default "
                             "%(default)s)")
    parser.add_argument("--resolved-nodes", type=int, default=0, metavar="N",
                        help="steer by and compare with the averaged equations taken with N "
                             "trapezoidal nodes instead of the solve's 24-node rule (default 0: "
                             "the solved solution)")
    add_output_options(parser, newton=True)
    add_search_options(parser)
    parser.set_defaults(run=run)


def _unknowns(args: argparse.Namespace, problem: core.Problem
              ) -> Optional[Dict[str, Any]]:
    """The unknowns to fly (``unknowns``) and the search's figures (``search``), or None after
    printing why there are none."""
    context = problem.context
    if args.no_solve:
        if not core.has_guess(context):
            raise no_guess(args.problem, context,
                           "verify without --no-solve searches for the transfer")
        return {"unknowns": list(context.initguess)[:6] + [context.initguess_duration]}
    figures = minimum_time(args, problem)
    if figures is None:
        return None
    if "search" in figures:
        return {"unknowns": figures["unknowns"], "search": figures["search"]}
    return {"unknowns": figures["unknowns"]}


def run(args: argparse.Namespace) -> int:
    problem = read_problem(args, trajectory=False)
    definition, context = problem.definition, problem.context
    try:
        # Refused before solving: what the flight cannot fly is known from the file.
        modes = verify.modes_for(definition, args.mode)
    except ValueError as exc:
        raise InputError(f"{args.problem}: --mode {args.mode}: {exc}") from None
    plot = args.plot
    if plot and not os.path.splitext(plot)[1]:
        plot += ".png"  # what matplotlib would write; the messages name the file written
    outputs = [(name, what) for name, what in ((args.report, "report"), (args.json, "JSON file"),
                                               (plot, "figure")) if name and name != "-"]
    check_outputs(outputs, args.problem)
    if args.points_per_revolution < 1:
        raise InputError("--points-per-revolution must be at least 1, "
                         f"got {args.points_per_revolution}")
    # The solve writes none of the file's outputs: the verification writes its own.
    context.outputFilename = ""
    context.reportFilename = ""
    if args.verbose:
        context.verbose = max(context.verbose, NEWTON_ITERATION_MONITOR)
    if args.no_solve and args.search:
        raise InputError("--no-solve flies the file's guess and --search solves without it: "
                         "give one of them")
    smoothing = 0.0
    found: Optional[Dict[str, Any]]
    if core.is_propellant(definition):
        # The minimum-propellant transfer of the file's duration, flown in the averaged mode.
        if args.no_solve:
            raise InputError(f"{args.problem}: --no-solve flies a minimum-time guess; a "
                             "minimum-propellant problem is solved first")
        try:
            with library_call():
                transfer = core.optimize(problem)
        except core.SolveError as exc:
            error(f"{args.problem}: {one_line(exc)}")
            return EXIT_FAILED
        found = {"unknowns": [float(v) for v in transfer.unknowns]}
        smoothing = float(getattr(transfer, "smoothing", 0.0))
    else:
        found = _unknowns(args, problem)
    if found is None:
        return EXIT_FAILED
    unknowns = found["unknowns"]
    # The flown trajectory's rows, from the problem's thrust ratio: refused before flying.
    thrust_ratio = require().problemUnits(definition)["thrustRatio"]
    revolutions = unknowns[6] / thrust_ratio / math.tau
    if revolutions * args.points_per_revolution > MAX_FLIGHT_ROWS:
        raise InputError(f"{args.problem}: the flight of {revolutions:.0f} revolutions at "
                         f"{args.points_per_revolution} points per revolution would have "
                         f"{revolutions * args.points_per_revolution:.3g} rows, more than "
                         f"{MAX_FLIGHT_ROWS:.0e}: lower --points-per-revolution to "
                         f"{max(1, int(MAX_FLIGHT_ROWS // revolutions))} or less")
    target = verify.target_of(definition)
    flights = []
    for mode in modes:
        try:
            with library_call():
                flights.append(verify.fly(definition, unknowns, target, mode=mode,
                                          points_per_revolution=args.points_per_revolution,
                                          resolved_nodes=args.resolved_nodes,
                                          smoothing=smoothing))
        except RuntimeError as exc:
            error(f"{args.problem}: {one_line(exc)}")
            return EXIT_FAILED
    table = verify.miss_table(flights)
    figures: Dict[str, Any] = dict(flights[0].to_dict())
    figures["problem"] = args.problem
    figures["unknowns"] = [float(v) for v in unknowns]
    figures["flights"] = {v.mode: v.to_dict() for v in flights}
    if "search" in found:
        figures["search"] = found["search"]
    try:
        # Each output appears under its name only once it is complete (not on Ctrl-C).
        if args.report:
            checks.write_atomically(args.report, lambda path: _write_text(path, table))
        if args.json and args.json != "-":
            checks.write_atomically(args.json, lambda path: _write_text(
                path, json.dumps(figures, indent=2) + "\n"))
        if plot:
            _draw(flights, plot, args.problem)
    except OSError as exc:
        error(f"cannot write {exc.filename or 'an output'}: {exc.strerror}")
        return EXIT_FAILED
    if args.json == "-":
        sys.stdout.write(json.dumps(figures, indent=2) + "\n")
    elif not args.quiet:
        print(f"{PROG}: flew {args.problem} ({', '.join(modes)})")
        sys.stdout.write(table)
    files: List[Any] = [(what, name) for name, what in ((args.report, "report"),
                                                        (args.json, "JSON"), (plot, "figure"))
                        if name and name != "-"]
    if args.json == "-":
        if files and not args.explicitly_quiet:
            print(f"{PROG}: wrote " + ", ".join(f"the {w} {n}" for w, n in files),
                  file=sys.stderr)
    elif not args.quiet:
        for what, name in files:
            print(f"   {what:15} {name}")
    return EXIT_OK


def _write_text(path: str, text: str) -> None:
    with open(path, "w") as stream:
        stream.write(text)


def _draw(flights: Sequence[Any], output: str, problem: str) -> None:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    import matplotlib.pyplot as plt

    axes = verify.plot_verification(flights, title=f"{os.path.basename(problem)}: flown "
                                    "(osculating, thin) and averaged (bold)")
    figure = axes[0].figure
    try:
        figure.tight_layout()

        def save(path: str) -> None:
            figure.savefig(path, dpi=110, format=os.path.splitext(output)[1][1:] or "png")

        checks.write_atomically(output, save)
    except ValueError as exc:  # e.g. an unknown image format in the file name
        raise InputError(f"cannot write the figure {output}: {one_line(exc)}") from None
    finally:
        plt.close(figure)
