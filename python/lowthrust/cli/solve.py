"""``lowthrust solve``: solve the transfer of a problem file, from its guess or by a search."""

import argparse
import math
import sys
from typing import Any, Dict

from .. import checks, core
from .common import (EXIT_FAILED, EXIT_OK, NEWTON_ITERATION_MONITOR, PROG, InputError,
                     add_density_option, add_output_options, add_search_options,
                     apply_output_options, check_written, epilog, error, files_written,
                     library_call, one_line, read_problem, say_files, search, started,
                     write_json)


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "solve", help="solve the transfer problem of an XML file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the transfer problem of an XML problem file (by a search when the "
        "file gives no guess, or with --search), print a summary and write the report and "
        "trajectory files the file names (where it names them) or the options give.",
        epilog=epilog(prog, ["solve examples/gto_geo.xml",
                             "solve problem.xml --report r.xml --trajectory t.txt --density 20",
                             "solve problem.xml --json -",
                             "solve problem.xml --search --jobs 2 --time-limit 30"]))
    parser.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    parser.add_argument("--report", metavar="FILE", help="solution report (overrides the file's)")
    parser.add_argument("--trajectory", metavar="FILE",
                        help="trajectory file (overrides the file's)")
    add_density_option(parser)
    parser.add_argument("--json", metavar="FILE",
                        help="also write the report's figures as JSON ('-': standard output, "
                             "which then holds nothing else)")
    add_output_options(parser, newton=True)
    add_search_options(parser)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    problem = read_problem(args)
    context = problem.context
    apply_output_options(args, context)
    if args.verbose:
        context.verbose = max(context.verbose, NEWTON_ITERATION_MONITOR)
    began = started()
    # The outputs appear under their names only when the run succeeded (not on Ctrl-C).
    if args.search or not core.has_guess(context):
        with checks.staged_outputs(context) as staged:
            figures = search(args, problem)
            if figures is None:
                checks.discard(staged)
        if figures is None:
            return EXIT_FAILED
    else:
        try:
            with library_call(), checks.staged_outputs(context) as staged:
                solved = core.solve_guess(problem.definition, context, args.verbose)
                if solved.figures is None:
                    checks.discard(staged)
        except RuntimeError as exc:
            raise InputError(f"{args.problem}: {one_line(exc)}") from None
        if solved.figures is None:
            error(f"{args.problem}: {solved.reason}")
            return EXIT_FAILED
        figures = solved.figures
    if args.json and not write_json(args.json, figures):
        return EXIT_FAILED
    if not args.quiet:
        _print_summary(args.problem, problem.definition, figures)
    say_files(args, files_written(context, args.json))
    return EXIT_OK if check_written(context, began) else EXIT_FAILED


def _print_summary(path: str, definition: Any, figures: Dict[str, Any]) -> None:
    x = figures["unknowns"]
    spacecraft = definition.spacecraft
    dv = figures["dv_m_s"]
    search_figures = figures.get("search")
    if search_figures is not None:
        extremals = search_figures["extremals"]
        times = ", ".join(f"{e['days']:.3f}" for e in extremals[:8])
        more = len(extremals) - 8
        stop = (" (time limit reached)" if search_figures["timed_out"] else
                " (stopped: no new extremal)" if search_figures["stopped_early"] else "")
        print(f"{PROG}: solved {path} by a search ({search_figures['route']} route)")
        print(f"   search          {search_figures['starts']} starts on {search_figures['jobs']} "
              f"threads, {search_figures['converged']} converged, {len(extremals)} distinct "
              f"extremals in {search_figures['seconds']:.2f} s{stop}")
        print(f"   extremals       {times}{f' and {more} more' if more > 0 else ''} days")
    else:
        print(f"{PROG}: solved {path}")
    print(f"   unknowns        {' '.join(f'{v:.8g}' for v in x[:6])}, theta={x[6]:.8g}")
    if search_figures is None:
        print(f"   final longitude {figures['longitude_rad']:.3f} rad "
              f"({figures['revolutions']:.1f} revolutions)")
    print(f"   transfer time   {figures['duration_days']:.3f} days")
    print(f"   delta-v         {dv:.3f} m/s")
    propellant = spacecraft.mass * -math.expm1(-dv / spacecraft.propulsion.g0Isp)
    if search_figures is not None:
        propellant = figures["propellant_kg"]
    print(f"   propellant      {propellant:.3f} kg of {spacecraft.mass:g} kg")
    sys.stdout.flush()
