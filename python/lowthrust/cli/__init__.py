"""Command line of the lowthrust package: ``python3 -m lowthrust COMMAND ...``, one module per
command: ``solve``, ``propagate``, ``verify``, ``export``, ``plot``, ``sweep``, ``plot-sweep`` and
``thruster``.

Every failure a user can cause (missing or malformed file, unknown keyword, bad number, solver
failure) ends with one line ``lowthrust: error: ...`` on standard error and a non-zero exit status:

* 0 -- success;
* 1 -- the problem was read but could not be solved or propagated;
* 2 -- bad command line or bad input file;
* 130 -- interrupted (Ctrl-C).

By default a command prints its summary and the warnings; ``-v`` adds the library's own messages
(its echo of the problem file, its progress lines, the Newton monitor), ``-q`` leaves only the
``lowthrust: error:`` lines.
"""

import argparse
import os
import sys
from typing import Callable, NoReturn, Optional, Sequence

from ..version import __version__
from . import export, plot, plot_sweep, propagate, solve, sweep, thruster, verify
from .common import (EXIT_BAD_INPUT, EXIT_FAILED, EXIT_INTERRUPTED, PROG, InputError, error,
                     library_output, one_line)


class _Parser(argparse.ArgumentParser):
    """Reports command-line mistakes on one line, like every other input error."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_BAD_INPUT, f"{PROG}: error: {message} (see '{self.prog} --help')\n")


def _program_name() -> str:
    name = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else ""
    return "python3 -m lowthrust" if name in ("", "__main__.py", "-c") else name


def build_parser() -> argparse.ArgumentParser:
    prog = _program_name()
    parser = _Parser(prog=prog, formatter_class=argparse.RawDescriptionHelpFormatter,
                     description="Minimum-time and minimum-propellant low-thrust orbit transfers.",
                     epilog="examples:\n"
                            f"  {prog} solve examples/gto_geo.xml\n"
                            f"  {prog} solve problem.xml --report r.xml --trajectory t.txt\n"
                            f"  {prog} solve problem.xml --json -\n"
                            f"  {prog} propagate problem.xml --trajectory guess.txt\n"
                            f"  {prog} verify examples/gto_geo.xml --plot verify.png\n"
                            f"  {prog} export examples/gto_geo_eclipse.xml --oem gto_geo.oem\n"
                            f"  {prog} plot gto_geo_trajectory.txt -o gto_geo.png\n"
                            f"  {prog} sweep examples/gto_geo.xml --vary thrust=0.1:1:10 "
                            f"--vary mass=1000,1500 -o results.csv\n"
                            f"  {prog} plot-sweep results.csv -o trade.png\n"
                            f"  {prog} thruster NEXT-high-Isp --power 4.5\n\n"
                            f"'{prog} COMMAND --help' gives each command's options, examples "
                            "and exit status.")
    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    commands.required = True
    for module in (solve, propagate, verify, export, plot, sweep, plot_sweep, thruster):
        module.add_parser(commands, prog)
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line with argv (default: sys.argv[1:]); returns the exit status."""
    args = build_parser().parse_args(argv)
    run: Callable[[argparse.Namespace], int] = args.run
    args.explicitly_quiet = args.quiet
    try:
        # JSON on standard output is the whole output: no library messages, no summary.
        if getattr(args, "json", None) == "-":
            args.quiet = True
        with library_output(args.quiet, args.verbose):
            return run(args)
    except InputError as exc:
        if not args.quiet:
            for warning in exc.warnings:
                print(f"{PROG}: warning: {warning}", file=sys.stderr)
        hint = "; --lenient reads the file anyway" if exc.lenient_would_read else ""
        error(f"{exc}{hint}")
        return EXIT_BAD_INPUT
    except ImportError as exc:
        error(one_line(exc))
        return EXIT_FAILED
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
