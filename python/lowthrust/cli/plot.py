"""``lowthrust plot``: draw a trajectory file."""

import argparse
import math
import os
from typing import Any

from .. import checks
from .common import EXIT_OK, PROG, InputError, check_writable, epilog, one_line


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "plot", help="draw a trajectory file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Draw the elements, mass, thrust direction and orbits of a trajectory file "
        "into an image file; a file with the shadow[-] column (an eclipse model) has its eclipse "
        "seasons and its passages in the shadow shaded, one with the throttle[-] column (a "
        "minimum-propellant solution) its coast arcs shaded under the thrust direction and the "
        "duty cycle beside the mass.",
        epilog=epilog(prog, ["plot gto_geo_trajectory.txt -o gto_geo.png",
                             "plot old_trajectory.txt -o old.pdf --mu 4.9048695e12"],
                      "exit status: 0 success, 2 bad input (an unreadable trajectory file, a "
                      "figure that cannot be written)"))
    parser.add_argument("trajectory", metavar="TRAJECTORY.txt", help="trajectory file")
    parser.add_argument("-o", "--output", metavar="FIGURE.png", required=True,
                        help="image file to write (format from the extension: png, pdf, svg...)")
    parser.add_argument("--title", help="figure title (default: the trajectory file name)")
    parser.add_argument("--mu", type=float, default=3.986004418e14, metavar="MU",
                        help="gravitational parameter [m^3/s^2] for the elements of a Cartesian "
                             "file that does not give its own (default: the Earth's, %(default)g)")
    parser.set_defaults(run=run, quiet=False, verbose=False)


def run(args: argparse.Namespace) -> int:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    from .. import plot

    if not (math.isfinite(args.mu) and args.mu > 0):
        raise InputError(f"--mu must be a positive gravitational parameter, got {args.mu:g}")
    output = args.output
    if not os.path.splitext(output)[1]:
        output += ".png"  # what matplotlib would write; the message names the file written
    if checks.same_file(output, args.trajectory):
        raise InputError(f"the figure {output} is the trajectory file: it would be overwritten")
    check_writable(output, "figure")
    try:
        trajectory = plot.read_trajectory(args.trajectory, mu=args.mu)
    except plot.TrajectoryFileError as exc:
        raise InputError(str(exc)) from None
    try:
        plot.plot_trajectory(trajectory, output, title=args.title)
    except ValueError as exc:  # e.g. an unknown image format in the file name
        raise InputError(f"cannot write the figure {output}: {one_line(exc)}") from None
    if not args.quiet:
        print(f"{PROG}: figure written to {output}")
    return EXIT_OK
