"""``lowthrust export``: the flown trajectory as a CCSDS OEM and the steering as CSV."""

import argparse
from typing import Any, List, Tuple

from .. import core, export
from .common import (EXIT_FAILED, EXIT_OK, PROG, InputError, add_output_options, check_outputs,
                     epilog, error, library_call, one_line, read_problem)


def add_parser(commands: Any, prog: str) -> None:
    parser = commands.add_parser(
        "export", help="write the flown transfer as a CCSDS OEM ephemeris and a steering CSV",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the problem as 'solve' does (from the file's guess, or by a search "
        "when it gives none; a minimum-propellant file's transfer too), fly the solution in the "
        "osculating dynamics steered by the averaged costates, and write the flown trajectory as "
        "a CCSDS Orbit Ephemeris Message (KVN: km, km/s, EME2000, UTC epochs) and the thrust "
        "and its direction in the RTN frame as CSV.  The file needs its start date (<epoch> "
        "under <problem>).  The file's own trajectory and report are not written.",
        epilog=epilog(prog, ["export examples/gto_geo_eclipse.xml --oem gto_geo.oem",
                             "export problem.xml --oem out.oem --steering steering.csv",
                             "export problem.xml --steering steering.csv "
                             "--points-per-revolution 60"],
                      "exit status: 0 success, 1 the solve or the flight failed (or an output "
                      "could not be written), 2 bad input (a file without <epoch> among it), "
                      "130 interrupted (no output is left)"))
    parser.add_argument("problem", metavar="FILE.xml", help="XML problem file with an <epoch>")
    parser.add_argument("--oem", metavar="FILE", help="write the CCSDS OEM (KVN) to this file")
    parser.add_argument("--steering", metavar="FILE.csv",
                        help="write the thrust and its direction against time to this file")
    parser.add_argument("--object-id", default="UNKNOWN", metavar="ID",
                        help="the OEM's OBJECT_ID, e.g. an international designator (default "
                             "%(default)s); OBJECT_NAME is the spacecraft's name")
    parser.add_argument("--points-per-revolution", type=int, default=20, metavar="N",
                        help="rows of the flown trajectory per revolution (default "
                             "%(default)s)")
    parser.add_argument("--search", action="store_true",
                        help="search for the transfer even when the file gives a guess")
    parser.add_argument("--jobs", type=int, default=0, metavar="N",
                        help="worker threads of a search (default 0: one per core)")
    add_output_options(parser, newton=False)
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    outputs: List[Tuple[str, str]] = [(name, what) for name, what in
                                      ((args.oem, "OEM"), (args.steering, "steering file"))
                                      if name]
    if not outputs:
        raise InputError("nothing to write: give --oem FILE, --steering FILE or both")
    if args.points_per_revolution < 1:
        raise InputError("--points-per-revolution must be at least 1, "
                         f"got {args.points_per_revolution}")
    problem = read_problem(args, trajectory=False)
    if not problem.definition.hasEpoch:
        raise InputError(f"{args.problem}: {export.EPOCH_NEEDED}")
    check_outputs(outputs, args.problem)
    problem.context.outputFilename = ""
    problem.context.reportFilename = ""
    try:
        with library_call():
            transfer = core.optimize(problem, search=True if args.search else None,
                                     jobs=args.jobs or None)
            flight = export.fly(transfer, args.points_per_revolution)
    except core.SolveError as exc:
        error(f"{args.problem}: {one_line(exc)}")
        return EXIT_FAILED
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    try:
        if args.oem:
            export.export_oem(transfer, args.oem, flight=flight, object_id=args.object_id)
        if args.steering:
            with library_call():
                export.export_steering(transfer, args.steering, flight=flight)
    except OSError as exc:
        error(f"cannot write {exc.filename or 'an output'}: {exc.strerror}")
        return EXIT_FAILED
    if not args.quiet:
        print(f"{PROG}: exported {args.problem} ({transfer.duration_days:.3f} days, "
              f"{len(flight.trajectory)} flown rows)")
        for name, what in outputs:
            print(f"   {what:15} {name}")
    return EXIT_OK
