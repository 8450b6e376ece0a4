"""``lowthrust plot-sweep``: the trade plot of a sweep's results file."""

import argparse
import os
from typing import Any

from .. import checks, sweep_plot
from .common import EXIT_OK, PROG, InputError, check_writable, epilog, one_line


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "plot-sweep", help="draw the trade plot of a sweep's results file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Draw transfer time and propellant against the varied parameters of a "
        "sweep's results file (one parameter: curves against it; two: a family of curves), "
        "failed points marked; start dates (epoch) on a date axis, and the time coasting in the "
        "shadow beside them when the points have eclipses; a sweep of the duration (minimum "
        "propellant): the time-propellant trade curve, propellant and time thrusting against "
        "the duration, the minimum time marked.",
        epilog=epilog(prog, ["plot-sweep results.csv -o trade.png",
                             "plot-sweep launch_dates.csv -o launch_dates.png",
                             "plot-sweep results.csv -o trade.pdf --title 'GTO to GEO'"],
                      "exit status: 0 success, 2 bad input (an unreadable results file, a "
                      "figure that cannot be written)"))
    parser.add_argument("results", metavar="RESULTS.csv", help="results file of a sweep")
    parser.add_argument("-o", "--output", metavar="FIGURE.png", required=True,
                        help="image file to write (format from the extension)")
    parser.add_argument("--title", help="figure title (default: the file name and counts)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print nothing but errors")
    parser.set_defaults(run=run, verbose=False)


def run(args: argparse.Namespace) -> int:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    output = args.output
    if not os.path.splitext(output)[1]:
        output += ".png"
    if checks.same_file(output, args.results):
        raise InputError(f"the figure {output} is the results file: it would be overwritten")
    check_writable(output, "figure")
    try:
        sweep_plot.plot_sweep(args.results, output, title=args.title)
    except sweep_plot.ResultsFileError as exc:
        raise InputError(str(exc)) from None
    except ValueError as exc:  # an unknown image format in the file name
        raise InputError(f"cannot write the figure {output}: {one_line(exc)}") from None
    if not args.quiet:
        print(f"{PROG}: figure written to {output}")
    return EXIT_OK
