"""Command line of the lowthrust package: ``python3 -m lowthrust COMMAND ...``, the commands
``solve``, ``propagate``, ``verify``, ``plot``, ``sweep`` and ``plot-sweep``.

Every failure a user can cause (missing or malformed file, unknown keyword, bad number, solver
failure) ends with one line ``lowthrust: error: ...`` on standard error and a non-zero exit status:

* 0 -- success;
* 1 -- the problem was read but could not be solved or propagated;
* 2 -- bad command line or bad input file;
* 130 -- interrupted (Ctrl-C).

The library's messages reach the console through the ``"lowthrust"`` logger (see
:mod:`lowthrust.log`): up to the info level by default, with the Newton monitor under ``-v``, none
under ``-q``, which leaves only the ``lowthrust: error:`` lines.
"""

import argparse
import contextlib
import json
import logging
import math
import os
import re
import sys
import time
import xml.etree.ElementTree as ET
from typing import (Any, Callable, ContextManager, Dict, Iterator, List, NoReturn, Optional,
                    Sequence, Tuple)

from . import checks, log
from .log import one_line

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_BAD_INPUT = 2

PROG = "lowthrust"

# Print level of the Newton solver's monitor at which it shows one line per iteration.
_NEWTON_ITERATION_MONITOR = 2


class InputError(Exception):
    """A problem with the user's input; the message is one line, without the program name."""


# Children read as numbers by the problem file reader, by section.  The reader takes the leading
# numeric part of a text and silently reads garbage as 0; the command line is stricter so that a
# typo is reported instead of solved.
_NUMERIC_CHILDREN = {
    "spacecraft": ("thrust", "Isp", "mass"),
    "dynamics": ("mu", "j2", "radius"),
    "initguess": ("max_attempts", "costate_sma", "costate_ex", "costate_ey", "costate_hx",
                  "costate_hy", "costate_mass", "nrev"),
    "solver": ("rtol", "max_iter", "verbose"),
    "orbit": ("sma", "ecc", "ha", "hp", "inc", "aop", "raan", "L", "ex", "ey", "hx", "hy",
              "x", "y", "z", "vx", "vy", "vz"),
    "target": ("sma", "ecc", "ha", "hp", "inc", "aop", "raan", "ex", "ey", "hx", "hy"),
    "output": ("density",),
}
_NUMBER = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*\Z")


def _first(element: ET.Element, tag: str) -> Optional[ET.Element]:
    """First element named tag strictly below element, in document order (as the reader does)."""
    for node in element.iter(tag):
        if node is not element:
            return node
    return None


def check_problem_file(path: str, need_target: bool = True) -> ET.Element:
    """Checks that path is a readable, well-formed problem file whose numbers are numbers.

    Raises InputError with a one-line message otherwise.  Returns the parsed root element.
    """
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as exc:
        raise InputError(f"cannot read problem file {path}: {exc.strerror}") from None
    try:
        root = ET.fromstring(data)
    except ET.ParseError as exc:
        raise InputError(f"{path} is not a well-formed XML file ({exc})") from None

    for section_name, children in _NUMERIC_CHILDREN.items():
        section = _first(root, section_name)
        if section is None:
            continue
        for child_name in children:
            child = _first(section, child_name)
            if child is None:
                continue
            text = "".join(child.itertext())
            if not _NUMBER.match(text):
                raise InputError(f"{path}: <{section_name}>/<{child_name}> must be a number, "
                                 f"got '{text.strip()}'")
            if not math.isfinite(float(text)):
                raise InputError(f"{path}: <{section_name}>/<{child_name}> is out of the range "
                                 f"of double precision numbers: '{text.strip()}'")

    required: List[Tuple[str, Optional[str]]] = [
        ("spacecraft", "thrust"), ("spacecraft", "Isp"), ("spacecraft", "mass"), ("dynamics", "mu"),
        ("orbit", None)]
    if need_target:
        required.append(("target", None))
    for section_name, required_child in required:
        section = _first(root, section_name)
        if section is None:
            raise InputError(f"{path}: the section <{section_name}> is missing")
        if required_child is not None and _first(section, required_child) is None:
            raise InputError(f"{path}: <{section_name}>/<{required_child}> is missing")
    return root


def _positive(value: float) -> bool:
    return math.isfinite(value) and value > 0


def _orbit_ok(state: Any) -> bool:
    return _positive(state.sma) and 0 <= state.eccentricity < 1


def check_problem(path: str, definition: Any, need_target: bool = True) -> None:
    """Checks the records read from path for values no transfer can be computed from."""
    sc = definition.spacecraft
    checks = [
        (_positive(definition.mu), f"the gravitational parameter <dynamics>/<mu> must be "
                                   f"positive, got {definition.mu:g}"),
        (_positive(sc.propulsion.Fth), f"the thrust <spacecraft>/<thrust> must be positive, "
                                       f"got {sc.propulsion.Fth:g} N"),
        (_positive(sc.propulsion.g0Isp), f"the specific impulse <spacecraft>/<Isp> must be "
                                         f"positive, got {sc.propulsion.g0Isp / 9.80665:g} s"),
        (_positive(sc.mass), f"the mass <spacecraft>/<mass> must be positive, got {sc.mass:g} kg"),
        (_orbit_ok(definition.state0),
         "the initial orbit <orbit> is missing or invalid (see the reader's messages above)"),
    ]
    if need_target:
        checks.append((_orbit_ok(definition.statef), "the target orbit <target> is missing or "
                       "invalid (see the reader's messages above)"))
    for ok, message in checks:
        if not ok:
            raise InputError(f"{path}: {message}")


class _ConsoleHandler(log.ConsoleHandler):
    """The command line's console: the library's messages as they come, except that the standard
    error messages of a library call are held back until the call returns, and dropped when it
    raises, since the exception's message then says what went wrong and the library's own
    diagnostic lines (such as "cause: ...") would only clutter the one error line."""

    def __init__(self) -> None:
        super().__init__()
        self._held: Optional[List[logging.LogRecord]] = None

    def emit(self, record: logging.LogRecord) -> None:
        if self._held is not None and getattr(record, "lowthrust_stream", None) == log.STDERR:
            self._held.append(record)
        else:
            super().emit(record)

    @contextlib.contextmanager
    def holding_stderr(self) -> Iterator[None]:
        self._held = []
        returned = False
        try:
            yield
            returned = True
        finally:
            held, self._held = self._held, None
            if returned:
                for record in held:
                    super().emit(record)


_CONSOLE = _ConsoleHandler()


def _library_call() -> ContextManager[None]:
    """Runs a library call with its standard error messages held back (see _ConsoleHandler)."""
    return _CONSOLE.holding_stderr()


@contextlib.contextmanager
def _library_output(quiet: bool, verbose: bool) -> Iterator[None]:
    """Shows the library's messages through the command line's console, at the level the options
    chose: none (quiet), up to info (default) or everything (verbose).  The logger, its handlers
    and the library's threshold are as before afterwards."""
    had_console = log.CONSOLE_HANDLER in log.logger.handlers
    log.logger.removeHandler(log.CONSOLE_HANDLER)
    log.logger.addHandler(_CONSOLE)
    try:
        with contextlib.ExitStack() as stack:
            if quiet:
                stack.enter_context(log.quiet())
            else:
                stack.enter_context(log.log_level(logging.DEBUG if verbose else logging.INFO))
            yield
    finally:
        log.logger.removeHandler(_CONSOLE)
        if had_console:
            log.logger.addHandler(log.CONSOLE_HANDLER)


def _written_since(path: str, started: float) -> bool:
    """True when path was written by the call that started at started (a time.time() value)."""
    try:
        return os.path.getmtime(path) >= started - 2.0  # file systems with coarse time stamps
    except OSError:
        return False


def _check_writable(path: str, what: str) -> None:
    """Checks that path can be written, creating its folder when it does not exist."""
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        try:
            os.makedirs(directory, exist_ok=True)
        except OSError as exc:
            raise InputError(f"cannot write the {what} {path}: cannot create the folder "
                             f"{directory}: {exc.strerror}") from None
    if os.path.isdir(path):
        raise InputError(f"cannot write the {what} {path}: it is a directory")
    if (os.path.exists(path) and not os.access(path, os.W_OK)) or \
            not os.access(directory, os.W_OK):
        raise InputError(f"cannot write the {what} {path}: permission denied")


def _read_problem(path: str, need_target: bool, args: Optional[argparse.Namespace] = None,
                  trajectory: bool = True) -> Tuple[Any, Any, Any]:
    """Reads and checks a problem file: the reader's problems (unless --lenient) and the physical
    checks (see lowthrust.checks; --force accepts what is only implausible) are input errors. A
    file without a guess is none (solve and verify search); without trajectory, the size of the
    file's trajectory is not checked (a command that writes none)."""
    import lowthrust  # the extension module is only needed for solve and propagate

    check_problem_file(path, need_target)
    try:
        with _library_call():
            definition, context, problems = checks.read_problem(path)
    except RuntimeError as exc:
        raise InputError(f"{path}: {one_line(exc)}") from None
    if problems and not getattr(args, "lenient", False):
        raise InputError(f"{checks.summary(problems)}; --lenient reads the file anyway")
    check_problem(path, definition, need_target)
    report = checks.check_problem(definition, context, force=getattr(args, "force", False),
                                  need_target=need_target, trajectory=trajectory)
    if not getattr(args, "quiet", False):
        for warning in report.warnings:
            print(f"{PROG}: warning: {path}: {warning}", file=sys.stderr)
    if report.errors:
        raise InputError(f"{path}: {checks.summary(report.errors)}")
    return lowthrust, definition, context


def _same_file(a: str, b: str) -> bool:
    return os.path.realpath(a) == os.path.realpath(b)


def _apply_output_options(args: argparse.Namespace, context: Any) -> None:
    if getattr(args, "trajectory", None):
        context.outputFilename = args.trajectory
    if getattr(args, "report", None):
        context.reportFilename = args.report
    outputs = [(name, what) for name, what in (
        (context.outputFilename, "trajectory file"), (context.reportFilename, "report file"),
        (getattr(args, "json", None) or "", "JSON file")) if name and name != "-"]
    _check_outputs(outputs, args.problem)


def _check_outputs(outputs: List[Tuple[str, str]], problem: str) -> None:
    """Refuses outputs (file name, what it is) that would overwrite the problem file or each
    other, or that cannot be written."""
    for k, (name, what) in enumerate(outputs):
        if _same_file(name, problem):
            raise InputError(f"the {what} {name} is the problem file: it would be overwritten")
        for other, other_what in outputs[:k]:
            if _same_file(name, other):
                raise InputError(f"the {other_what} and the {what} are the same file {name}")
    for name, what in outputs:
        _check_writable(name, what)


def cmd_solve(args: argparse.Namespace) -> int:
    lowthrust, definition, context = _read_problem(args.problem, need_target=True, args=args)
    _apply_output_options(args, context)
    if args.verbose:
        context.verbose = max(context.verbose, _NEWTON_ITERATION_MONITOR)
    if args.search or not lowthrust.hasGuess(context):
        return _solve_by_search(args, lowthrust, definition, context)
    started = time.time()
    try:
        # The outputs appear under their names only when the solve succeeded (not on Ctrl-C).
        with _library_call(), checks.staged_outputs(context) as staged:
            code, failure, text, newton, _ = lowthrust.solveTransfer(definition, context,
                                                                     not args.quiet)
            if code != 0:
                checks.discard(staged)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if code != 0:
        print(_failure_line(args.problem, failure, newton), file=sys.stderr)
        return EXIT_FAILED

    report = json.loads(text)
    x = report["unknowns"]
    if not (x[6] > 0 and report["duration_days"] > 0):
        # A zero of the shooting function with a negative transfer length is the transfer flown
        # backwards in time (the mass grows): never a solution to report.
        print(f"{PROG}: error: the solver converged to a transfer of negative length "
              f"(theta={x[6]:.6g}, {report['duration_days']:.3f} days), which is not a physical "
              f"solution; try another initial guess", file=sys.stderr)
        return EXIT_FAILED
    if args.json:
        if not _write_json(args.json, report):
            return EXIT_FAILED
    if not args.quiet:
        _print_summary(args.problem, definition, context, report)
    for name, what in ((context.reportFilename, "report"),
                       (context.outputFilename, "trajectory file")):
        if name and not _written_since(name, started):
            print(f"{PROG}: error: the {what} {name} was not written", file=sys.stderr)
            return EXIT_FAILED
    return EXIT_OK


def _search_options(args: argparse.Namespace, lowthrust: Any) -> Any:
    if args.jobs < 0:
        raise InputError(f"--jobs must be 0 (one per core) or more, got {args.jobs}")
    if args.starts < 1:
        raise InputError(f"--starts must be at least 1, got {args.starts}")
    if not (math.isfinite(args.time_limit) and args.time_limit >= 0):
        raise InputError(f"--time-limit must be 0 (none) or a positive number of seconds, "
                         f"got {args.time_limit:g}")
    if args.seed < 0:
        raise InputError(f"--seed must be 0 or more, got {args.seed}")
    options = lowthrust.SearchOptions()
    options.jobs = args.jobs
    options.starts = args.starts
    options.timeLimit = args.time_limit
    options.seed = args.seed
    return options


def _search(args: argparse.Namespace, lowthrust: Any, definition: Any,
            context: Any) -> Optional[Dict[str, Any]]:
    """The search for the best transfer (see lowthrust.api.search_transfer): the figures of the
    transfer found, or None after printing why there is none."""
    from .api import search_transfer

    options = _search_options(args, lowthrust)
    try:
        with _library_call():
            figures, _, failure, _ = search_transfer(lowthrust, definition, context, options,
                                                     verbose=not args.quiet)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if figures is None:
        print(f"{PROG}: error: {args.problem}: {failure}", file=sys.stderr)
    elif not (figures["unknowns"][6] > 0 and figures["duration_days"] > 0):
        print(f"{PROG}: error: {args.problem}: the search ended on a transfer of negative "
              "length, which is not a physical solution", file=sys.stderr)
        return None
    return figures


def _solve_by_search(args: argparse.Namespace, lowthrust: Any, definition: Any,
                     context: Any) -> int:
    """The solve without a guess: many starts, the shortest distinct extremal returned."""
    started = time.time()
    # The outputs appear under their names only when the search succeeded (not on Ctrl-C).
    with checks.staged_outputs(context) as staged:
        figures = _search(args, lowthrust, definition, context)
        if figures is None:
            checks.discard(staged)
    if figures is None:
        return EXIT_FAILED
    if args.json:
        if not _write_json(args.json, figures):
            return EXIT_FAILED
    if not args.quiet:
        search = figures["search"]
        spacecraft = definition.spacecraft
        x = figures["unknowns"]
        times = ", ".join(f"{e['days']:.3f}" for e in search["extremals"][:8])
        more = len(search["extremals"]) - 8
        stop = (" (time limit reached)" if search["timed_out"] else
                " (stopped: no new extremal)" if search["stopped_early"] else "")
        print(f"{PROG}: solved {args.problem} by a search ({search['route']} route)")
        print(f"   search          {search['starts']} starts on {search['jobs']} threads, "
              f"{search['converged']} converged, {len(search['extremals'])} distinct extremals "
              f"in {search['seconds']:.2f} s{stop}")
        print(f"   extremals       {times}{f' and {more} more' if more > 0 else ''} days")
        print(f"   unknowns        {' '.join(f'{v:.8g}' for v in x[:6])}, theta={x[6]:.8g}")
        print(f"   transfer time   {figures['duration_days']:.3f} days")
        print(f"   delta-v         {figures['dv_m_s']:.3f} m/s")
        print(f"   propellant      {figures['propellant_kg']:.3f} kg of {spacecraft.mass:g} kg")
        for name, what in ((context.reportFilename, "report"),
                           (context.outputFilename, "trajectory")):
            if name:
                print(f"   {what:15} {name}")
    for name, what in ((context.reportFilename, "report"),
                       (context.outputFilename, "trajectory file")):
        if name and not _written_since(name, started):
            print(f"{PROG}: error: the {what} {name} was not written", file=sys.stderr)
            return EXIT_FAILED
    return EXIT_OK


def _failure_line(problem: str, failure: str, newton: int) -> str:
    """The error line of a solve that failed (the reason names the Newton code or is given it)."""
    said = f"(last Newton solver code {newton})"
    reason = failure or "no solution found"
    return f"{PROG}: error: {problem}: {reason if said in reason else f'{reason} {said}'}"


def _write_json(name: str, report: Any) -> bool:
    """Writes the report as JSON to the file name ('-': standard output); False after printing
    the error line when the file cannot be written."""
    text = json.dumps(report, indent=2) + "\n"
    if name == "-":
        sys.stdout.write(text)
        return True
    try:
        with open(name, "w") as stream:
            stream.write(text)
    except OSError as exc:
        print(f"{PROG}: error: cannot write the JSON file {name}: {exc.strerror}",
              file=sys.stderr)
        return False
    return True


def _print_summary(problem: str, definition: Any, context: Any, report: Any) -> None:
    x = report["unknowns"]
    spacecraft = definition.spacecraft
    dv = report["dv_m_s"]
    propellant = spacecraft.mass * -math.expm1(-dv / spacecraft.propulsion.g0Isp)
    print(f"{PROG}: solved {problem}")
    print(f"   unknowns        {' '.join(f'{v:.8g}' for v in x[:6])}, theta={x[6]:.8g}")
    print(f"   final longitude {report['longitude_rad']:.3f} rad "
          f"({report['revolutions']:.1f} revolutions)")
    print(f"   transfer time   {report['duration_days']:.3f} days")
    print(f"   delta-v         {dv:.3f} m/s")
    print(f"   propellant      {propellant:.3f} kg of {spacecraft.mass:g} kg")
    if context.reportFilename:
        print(f"   report          {context.reportFilename}")
    if context.outputFilename:
        print(f"   trajectory      {context.outputFilename}")


def cmd_propagate(args: argparse.Namespace) -> int:
    lowthrust, definition, context = _read_problem(args.problem, need_target=True, args=args)
    _apply_output_options(args, context)
    if not context.outputFilename:
        raise InputError(f"{args.problem} names no trajectory file: add "
                         "<output><ephemerides filename=\"...\"/></output> or use --trajectory")
    if not lowthrust.hasGuess(context):
        raise _no_guess(args.problem, context, "solve searches for the transfer")
    started = time.time()
    try:
        with _library_call(), checks.staged_outputs(context) as staged:
            result = lowthrust.propagate(definition, context, not args.quiet, None)
            if result <= 0:
                checks.discard(staged)
    except RuntimeError as exc:
        raise InputError(f"{args.problem}: {one_line(exc)}") from None
    if result <= 0:
        print(f"{PROG}: error: the propagation of {args.problem} failed", file=sys.stderr)
        return EXIT_FAILED
    if not _written_since(context.outputFilename, started):
        print(f"{PROG}: error: the trajectory file {context.outputFilename} was not written",
              file=sys.stderr)
        return EXIT_FAILED
    if not args.quiet:
        print(f"{PROG}: trajectory written to {context.outputFilename}")
    return EXIT_OK


def _no_guess(problem: str, context: Any, instead: str) -> InputError:
    """The error of a command that needs the file's guess on a file that gives none (or one
    without a positive transfer length)."""
    theta = context.initguess_duration
    if theta == 0 and not any(list(context.initguess)[:6]):
        return InputError(f"{problem} gives no guess (<initguess> with the six costates and the "
                          f"transfer length <nrev>): {instead}")
    return InputError(f"{problem}: the transfer length <initguess>/<nrev> of the guess must be "
                      f"positive, got {theta:g}")


def cmd_verify(args: argparse.Namespace) -> int:
    from . import verify

    lowthrust, definition, context = _read_problem(args.problem, need_target=True, args=args,
                                                   trajectory=False)
    plot = args.plot
    if plot and not os.path.splitext(plot)[1]:
        plot += ".png"  # what matplotlib would write; the messages name the file written
    outputs = [(name, what) for name, what in ((args.report, "report"), (args.json, "JSON file"),
                                               (plot, "figure")) if name and name != "-"]
    _check_outputs(outputs, args.problem)
    if args.points_per_revolution < 1:
        raise InputError("--points-per-revolution must be at least 1, "
                         f"got {args.points_per_revolution}")
    # The solve writes none of the file's outputs: the verification writes its own.
    context.outputFilename = ""
    context.reportFilename = ""
    if args.verbose:
        context.verbose = max(context.verbose, _NEWTON_ITERATION_MONITOR)
    if args.no_solve and args.search:
        raise InputError("--no-solve flies the file's guess and --search solves without it: "
                         "give one of them")
    searched: Optional[Dict[str, Any]] = None  # the figures of a search
    if args.no_solve:
        if not lowthrust.hasGuess(context):
            raise _no_guess(args.problem, context,
                            "verify without --no-solve searches for the transfer")
        unknowns = list(context.initguess)[:6] + [context.initguess_duration]
    elif args.search or not lowthrust.hasGuess(context):
        searched = _search(args, lowthrust, definition, context)
        if searched is None:
            return EXIT_FAILED
        unknowns = searched["unknowns"]
    else:
        try:
            with _library_call():
                code, failure, text, newton, _ = lowthrust.solveTransfer(definition, context,
                                                                         not args.quiet)
        except RuntimeError as exc:
            raise InputError(f"{args.problem}: {one_line(exc)}") from None
        if code != 0:
            print(_failure_line(args.problem, failure, newton), file=sys.stderr)
            return EXIT_FAILED
        unknowns = json.loads(text)["unknowns"]
        if not unknowns[6] > 0:
            print(f"{PROG}: error: the solver converged to a transfer of negative length "
                  f"(theta={unknowns[6]:.6g}), which is not a physical solution",
                  file=sys.stderr)
            return EXIT_FAILED
    # The flown trajectory's rows, from the thrust ratio at the target's a: refused before flying.
    thrust_ratio = (definition.spacecraft.propulsion.Fth * definition.statef.sma ** 2
                    / (definition.mu * definition.state0.mass))
    revolutions = unknowns[6] / thrust_ratio / (2 * math.pi)
    if revolutions * args.points_per_revolution > _MAX_FLIGHT_ROWS:
        raise InputError(f"{args.problem}: the flight of {revolutions:.0f} revolutions at "
                         f"{args.points_per_revolution} points per revolution would have "
                         f"{revolutions * args.points_per_revolution:.3g} rows, more than "
                         f"{_MAX_FLIGHT_ROWS:.0e}: lower --points-per-revolution to "
                         f"{max(1, int(_MAX_FLIGHT_ROWS // revolutions))} or less")
    modes = verify.MODES if args.mode == "both" else (args.mode,)
    target = verify.target_of(definition)
    flights = []
    for mode in modes:
        try:
            with _library_call():
                flights.append(verify.fly(definition, unknowns, target, mode=mode,
                                          points_per_revolution=args.points_per_revolution,
                                          resolved_nodes=args.resolved_nodes))
        except RuntimeError as exc:
            print(f"{PROG}: error: {args.problem}: {one_line(exc)}", file=sys.stderr)
            return EXIT_FAILED
    table = verify.miss_table(flights)
    figures: Dict[str, Any] = dict(flights[0].to_dict())
    figures["problem"] = args.problem
    figures["unknowns"] = [float(v) for v in unknowns]
    figures["flights"] = {v.mode: v.to_dict() for v in flights}
    if searched is not None:
        figures["search"] = searched["search"]
    try:
        # Each output appears under its name only once it is complete (not on Ctrl-C).
        if args.report:
            verify.write_atomically(args.report, lambda path: _write_text(path, table))
        if args.json and args.json != "-":
            verify.write_atomically(args.json, lambda path: _write_text(
                path, json.dumps(figures, indent=2) + "\n"))
        if plot:
            _draw_verification(flights, plot, args.problem)
    except OSError as exc:
        print(f"{PROG}: error: cannot write {exc.filename or 'an output'}: {exc.strerror}",
              file=sys.stderr)
        return EXIT_FAILED
    if args.json == "-":
        sys.stdout.write(json.dumps(figures, indent=2) + "\n")
    elif not args.quiet:
        print(f"{PROG}: flew {args.problem} ({', '.join(modes)})")
        sys.stdout.write(table)
        for name, what in ((args.report, "report"), (args.json, "JSON"), (plot, "figure")):
            if name:
                print(f"   {what:15} {name}")
    return EXIT_OK


# Rows of the flown trajectory that verify accepts (the library refuses more).
_MAX_FLIGHT_ROWS = 1e6


def _write_text(path: str, text: str) -> None:
    with open(path, "w") as stream:
        stream.write(text)


def _draw_verification(flights: Sequence[Any], output: str, problem: str) -> None:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    import matplotlib.pyplot as plt

    from . import verify

    axes = verify.plot_verification(flights, title=f"{os.path.basename(problem)}: flown "
                                    "(osculating, thin) and averaged (bold)")
    figure = axes[0].figure
    try:
        figure.tight_layout()

        def save(path: str) -> None:
            figure.savefig(path, dpi=110, format=os.path.splitext(output)[1][1:] or "png")

        verify.write_atomically(output, save)
    except ValueError as exc:  # e.g. an unknown image format in the file name
        raise InputError(f"cannot write the figure {output}: {one_line(exc)}") from None
    finally:
        plt.close(figure)


def cmd_plot(args: argparse.Namespace) -> int:
    import matplotlib

    matplotlib.use("Agg")  # the command line draws into files only
    from . import plot

    if not (math.isfinite(args.mu) and args.mu > 0):
        raise InputError(f"--mu must be a positive gravitational parameter, got {args.mu:g}")
    output = args.output
    if not os.path.splitext(output)[1]:
        output += ".png"  # what matplotlib would write; the message names the file written
    if _same_file(output, args.trajectory):
        raise InputError(f"the figure {output} is the trajectory file: it would be overwritten")
    _check_writable(output, "figure")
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
                     description="Minimum-time low-thrust orbit transfers.",
                     epilog="examples:\n"
                            f"  {prog} solve examples/gto_geo.xml\n"
                            f"  {prog} solve problem.xml --report r.xml --trajectory t.txt\n"
                            f"  {prog} solve problem.xml --json -\n"
                            f"  {prog} propagate problem.xml --trajectory guess.txt\n"
                            f"  {prog} verify examples/gto_geo.xml --plot verify.png\n"
                            f"  {prog} plot gto_geo_trajectory.txt -o gto_geo.png\n"
                            f"  {prog} sweep examples/gto_geo.xml --vary thrust=0.1:1:10 "
                            f"--vary mass=1000,1500 -o results.csv\n"
                            f"  {prog} plot-sweep results.csv -o trade.png")
    from . import __version__

    parser.add_argument("--version", action="version", version=f"{PROG} {__version__}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    commands.required = True

    solve = commands.add_parser("solve", help="solve the transfer problem of an XML file",
                                description="Solve the transfer problem of an XML problem file, "
                                "print a summary and write the report and trajectory files.")
    solve.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    solve.add_argument("--report", metavar="FILE", help="solution report (overrides the file's)")
    solve.add_argument("--trajectory", metavar="FILE",
                       help="trajectory file (overrides the file's)")
    solve.add_argument("--json", metavar="FILE",
                       help="also write the report's figures as JSON ('-': standard output)")
    _add_output_options(solve, newton=True)
    _add_search_options(solve)
    solve.set_defaults(run=cmd_solve)

    propagate = commands.add_parser("propagate",
                                    help="propagate the initial guess of an XML problem file",
                                    description="Propagate the problem's initial guess (costates "
                                    "and transfer length) and write its trajectory file.")
    propagate.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    propagate.add_argument("--trajectory", metavar="FILE",
                           help="trajectory file (overrides the file's)")
    _add_output_options(propagate, newton=False)
    propagate.set_defaults(run=cmd_propagate)

    verify = commands.add_parser(
        "verify", help="fly the solved transfer in the osculating dynamics and give the miss",
        description="Solve the problem (by a search when the file gives no guess or with "
        "--search; or take the file's guess with --no-solve), fly the "
        "solution in the osculating (non-averaged) dynamics with the optimal steering, and print "
        "the miss table: mean elements over one revolution against the averaged solution, "
        "osculating elements at arrival against the target.")
    verify.add_argument("problem", metavar="FILE.xml", help="XML problem file")
    verify.add_argument("--report", metavar="FILE", help="write the miss table to this file")
    verify.add_argument("--json", metavar="FILE",
                        help="write the figures as JSON ('-': standard output)")
    verify.add_argument("--plot", metavar="FIGURE.png",
                        help="draw the osculating elements over the averaged ones")
    verify.add_argument("--no-solve", action="store_true",
                        help="fly the file's guess as it is instead of solving first")
    verify.add_argument("--mode", choices=("averaged", "indirect", "both"), default="both",
                        help="averaged: the averaged solution's costates at the flight's time; "
                             "indirect: the costates integrated from the solved ones "
                             "(default: %(default)s)")
    verify.add_argument("--points-per-revolution", type=int, default=20, metavar="N",
                        help="rows of the flown trajectory per revolution (default "
                             "%(default)s)")
    verify.add_argument("--resolved-nodes", type=int, default=0, metavar="N",
                        help="steer by and compare with the averaged equations taken with N "
                             "trapezoidal nodes instead of the solve's 24-node rule (default 0: "
                             "the solved solution)")
    _add_output_options(verify, newton=True)
    _add_search_options(verify)
    verify.set_defaults(run=cmd_verify)

    plot = commands.add_parser("plot", help="draw a trajectory file",
                               description="Draw the elements, mass, thrust angles and orbits "
                               "of a trajectory file into an image file.")
    plot.add_argument("trajectory", metavar="TRAJECTORY.txt", help="trajectory file")
    plot.add_argument("-o", "--output", metavar="FIGURE.png", required=True,
                      help="image file to write (format from the extension: png, pdf, svg...)")
    plot.add_argument("--title", help="figure title (default: the trajectory file name)")
    plot.add_argument("--mu", type=float, default=3.986004418e14, metavar="MU",
                      help="gravitational parameter [m^3/s^2] for the elements of a Cartesian "
                           "file that does not give its own (default: the Earth's, %(default)g)")
    plot.set_defaults(run=cmd_plot, quiet=False, verbose=False)
    _add_sweep_commands(commands, prog)
    return parser


def _add_sweep_commands(commands: Any, prog: str) -> None:
    from . import sweep_plot
    from .sweep import add_arguments, command, parameters_help

    sweep = commands.add_parser(
        "sweep", help="solve a problem over a grid of parameters into a CSV file",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Solve the problem of an XML file at every point of a grid of parameters, "
        "each point warm-started from a solved neighbour, on all cores or a Dask cluster; one "
        "CSV row per point, written as it completes.",
        epilog=parameters_help() + "\n\nexamples:\n"
        f"  {prog} sweep examples/gto_geo.xml --vary thrust=0.1:1.0:10 "
        "--vary mass=1000,1500,2000 -o results.csv\n"
        f"  {prog} sweep problem.xml --vary target.inc=0:10:11 -o r.csv --resume\n"
        f"  {prog} sweep problem.xml --vary isp=1500:3000:4 -o r.csv "
        "--scheduler tcp://127.0.0.1:8786\n\n"
        "exit status: 0 every point solved, 1 some points failed (their rows say why), 2 bad "
        "input, 130 interrupted (the completed rows are kept)")
    add_arguments(sweep)
    _add_output_options(sweep, newton=True)
    sweep.set_defaults(run=command)

    plot_sweep = commands.add_parser(
        "plot-sweep", help="draw the trade plot of a sweep's results file",
        description="Draw transfer time and propellant against the varied parameters of a "
        "sweep's results file (one parameter: curves against it; two: a family of curves), "
        "failed points marked.")
    plot_sweep.add_argument("results", metavar="RESULTS.csv", help="results file of a sweep")
    plot_sweep.add_argument("-o", "--output", metavar="FIGURE.png", required=True,
                            help="image file to write (format from the extension)")
    plot_sweep.add_argument("--title", help="figure title (default: the file name and counts)")
    plot_sweep.add_argument("-q", "--quiet", action="store_true", help="print nothing but errors")
    plot_sweep.set_defaults(run=sweep_plot.command, verbose=False)


def _add_search_options(command: argparse.ArgumentParser) -> None:
    search = command.add_argument_group(
        "search", "solve without a guess: many starts, the shortest transfer found (the "
        "default when the file gives no costates and no transfer length)")
    search.add_argument("--search", action="store_true",
                        help="search even when the file gives a guess")
    search.add_argument("--jobs", type=int, default=0, metavar="N",
                        help="worker threads (default 0: one per core)")
    search.add_argument("--starts", type=int, default=48, metavar="N",
                        help="start budget (default %(default)s)")
    search.add_argument("--time-limit", type=float, default=0.0, metavar="SECONDS",
                        help="wall time budget (default 0: none)")
    search.add_argument("--seed", type=int, default=1, metavar="N",
                        help="seed of the starts (default %(default)s)")


def _add_output_options(command: argparse.ArgumentParser, newton: bool) -> None:
    shown = command.add_mutually_exclusive_group()
    shown.add_argument("-q", "--quiet", action="store_true",
                       help="print nothing but errors: no library messages, no summary")
    verbose_help = "also print the library's monitor messages"
    if newton:
        verbose_help += (", among them the Newton solver's iterations (its print level "
                         f"<solver>/<verbose> raised to at least {_NEWTON_ITERATION_MONITOR})")
    shown.add_argument("-v", "--verbose", action="store_true", help=verbose_help)
    command.add_argument("--lenient", action="store_true",
                         help="read a problem file even when the reader reports unknown, "
                              "misplaced or duplicate elements or values it cannot use")
    command.add_argument("--force", action="store_true",
                         help="run what is only implausible: a thrust beyond orbit averaging, a "
                              "trajectory of more than 10^6 rows or 200 MB")


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line with argv (default: sys.argv[1:]); returns the exit status."""
    args = build_parser().parse_args(argv)
    run: Callable[[argparse.Namespace], int] = args.run
    try:
        # JSON on standard output is the whole output: no library messages, no summary.
        if getattr(args, "json", None) == "-":
            args.quiet = True
        with _library_output(args.quiet, args.verbose):
            return run(args)
    except InputError as exc:
        sys.stdout.flush()  # the error line comes after everything printed before it
        print(f"{PROG}: error: {exc}", file=sys.stderr)
        return EXIT_BAD_INPUT
    except ImportError as exc:
        print(f"{PROG}: error: {one_line(exc)}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return 130
