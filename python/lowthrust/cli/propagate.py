"""``lowthrust propagate``: fly the guess of a problem file into its trajectory file."""

import argparse
from typing import Any

from .. import checks, core
from .common import (EXIT_FAILED, EXIT_OK, PROG, InputError, add_density_option,
                     add_output_options, apply_output_options, epilog, error, library_call,
                     no_guess, one_line, read_problem, started, written_since)


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "propagate", help="propagate the initial guess of an XML problem file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Propagate the problem's initial guess (costates and transfer length) and "
        "write its trajectory file.",
        epilog=epilog(prog, ["propagate examples/gto_geo.xml --trajectory guess.txt",
                             "propagate problem.xml --trajectory guess.txt --density 10 -q",
                             "propagate problem.xml --coast-days 365 --trajectory coast.txt"],
                      "exit status: 0 success, 1 the propagation failed, 2 bad input, "
                      "130 interrupted (no trajectory file is left)"))
    parser.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    parser.add_argument("--trajectory", metavar="FILE",
                        help="trajectory file (overrides the file's)")
    parser.add_argument("--coast-days", metavar="DAYS", type=float,
                        help="fly the start orbit this many days with the thrust off under the "
                        "file's forces (J2, <perturbations>), averaged, instead of the guess")
    parser.add_argument("--osculating", action="store_true",
                        help="with --coast-days: the unaveraged (osculating) flight")
    add_density_option(parser)
    add_output_options(parser, newton=False)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    problem = read_problem(args)
    definition, context = problem.definition, problem.context
    apply_output_options(args, context)
    if not context.outputFilename:
        raise InputError(f"{args.problem} names no trajectory file: add "
                         "<output><ephemerides filename=\"...\"/></output> or use --trajectory")
    if args.osculating and args.coast_days is None:
        raise InputError("--osculating goes with --coast-days")
    if args.coast_days is not None:
        return _coast(args, definition, context.outputFilename)
    if not core.has_guess(context):
        raise no_guess(args.problem, context, "solve searches for the transfer")
    began = started()
    try:
        with library_call(), checks.staged_outputs(context) as staged:
            result = core.propagate_guess(definition, context, args.verbose)
            if result <= 0:
                checks.discard(staged)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if result <= 0:
        error(f"the propagation of {args.problem} failed")
        return EXIT_FAILED
    if not written_since(context.outputFilename, began):
        error(f"the trajectory file {context.outputFilename} was not written")
        return EXIT_FAILED
    if not args.quiet:
        print(f"{PROG}: trajectory written to {context.outputFilename}")
    return EXIT_OK


def _coast(args: argparse.Namespace, definition: Any, path: str) -> int:
    if not args.coast_days > 0:
        raise InputError(f"--coast-days must be positive, got {args.coast_days:g}")
    began = started()
    try:
        with library_call():
            ok, failure = core.coast(definition, args.coast_days, args.osculating, path)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if not ok:
        error(f"the coast of {args.problem} stopped: {failure}")
        return EXIT_FAILED
    if not written_since(path, began):
        error(f"the trajectory file {path} was not written")
        return EXIT_FAILED
    if not args.quiet:
        print(f"{PROG}: trajectory written to {path}")
    return EXIT_OK
