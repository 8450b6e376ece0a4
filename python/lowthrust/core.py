"""The core of the package: read a problem, solve it, search it, fly it, look at the transfer.

>>> import lowthrust as lt
>>> problem = lt.load("examples/gto_geo.xml")
>>> transfer = lt.optimize(problem)
>>> transfer.duration_days, transfer.dv                      # days, m/s
>>> frame = transfer.trajectory(points_per_revolution=50)    # a pandas DataFrame, SI units
>>> transfer.plot()                                          # matplotlib axes

Every front door (:func:`load`, :func:`optimize`, the sweeps, the command line) reads a problem
through :func:`read`, the one reading rule: the file's shape and numbers, the reader's findings
(unknown, misplaced or duplicate elements, values it cannot use), the records' own values, then
the physical checks.  Every solve goes through :func:`solve_guess` and every search through
:func:`search_transfer`, which refuse a transfer of negative length the same way.

Units are SI unless a name says otherwise: metres, seconds, kilograms, m/s, m^3/s^2; angles in
degrees in the results (``*_deg``) and in the trajectory's Keplerian columns, radians in the
equinoctial longitude.  Reading errors raise :class:`InputError`, a failed solve
:class:`SolveError`; both carry a one-line message.  On success the calls log nothing but the
warnings that concern the result (the ``"lowthrust"`` logger).
"""

import math
import os
import tempfile
import xml.etree.ElementTree as ET
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from . import checks, log
# The front doors' errors, the problem, the runs they share and the transfers they return, each in
# its own module, are read from here as lowthrust.core.<name> as well.
from .errors import InputError, SolveError
from .extension import require
from .log import one_line
from .problem import (Equinoctial, Keplerian, Problem, Spacecraft, copy_context,  # noqa: F401
                      power_figures, set_text_reader)
from .runs import (Solved, coast, has_guess, propagate_guess, search_options,  # noqa: F401
                   search_summary, search_transfer, solve_from_starts, solve_guess,
                   solve_propellant, write_trajectory)
from .transfer import PropellantTransfer, Transfer

PathLike = Union[str, "os.PathLike[str]"]

# The objectives of optimize: minimum time, minimum propellant for a given duration.
OBJECTIVES = ("time", "propellant")


# --------------------------------------------------------------------------------------------
# Reading: the one rule

def _first(element: ET.Element, tag: str) -> Optional[ET.Element]:
    """First element named tag strictly below element, in document order (as the reader does)."""
    for node in element.iter(tag):
        if node is not element:
            return node
    return None


def check_problem_file(path: str) -> ET.Element:
    """Checks that path is a readable, well-formed XML file (its values are the reader's to
    check); raises :class:`InputError` with a one-line message otherwise.  Returns the root
    element."""
    if os.path.isdir(path):
        raise InputError(f"cannot read problem file {path}: it is a directory")
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as exc:
        raise InputError(f"cannot read problem file {path}: {exc.strerror}") from None
    try:
        root = ET.fromstring(data)
    except ET.ParseError as exc:
        raise InputError(f"{path} is not a well-formed XML file ({exc})") from None
    return root


def _missing(path: str, root: ET.Element, need_target: bool) -> Optional[str]:
    """The first section or value the file must give and does not."""
    spacecraft = _first(root, "spacecraft")
    # A spacecraft given by its power names its thruster instead of a thrust and an Isp.
    powered = spacecraft is not None and _first(spacecraft, "power") is not None
    propulsion = ["thruster"] if powered else ["thrust", "Isp"]
    required: List[Tuple[str, Optional[str]]] = [
        *(("spacecraft", name) for name in propulsion), ("spacecraft", "mass"), ("dynamics", "mu"),
        ("orbit", None)]
    if need_target:
        required.append(("target", None))
    for section_name, required_child in required:
        section = _first(root, section_name)
        if section is None:
            return f"{path}: the section <{section_name}> is missing"
        if required_child is not None and _first(section, required_child) is None:
            return f"{path}: <{section_name}>/<{required_child}> is missing"
    return None


def _record_errors(path: str, definition: Any, need_target: bool) -> Optional[str]:
    """The first value of the records no transfer can be computed from (the library's check)."""
    fault = require().recordFault(definition, need_target)
    return f"{path}: {fault}" if fault else None


def read(path: PathLike, *, need_target: bool = True, lenient: bool = False,
         force: bool = False, trajectory: bool = True, physical: bool = True,
         density: Optional[int] = None) -> Problem:
    """Reads and checks the XML problem file at path: the one reading rule of every front door.

    In order: the file is readable, well-formed XML and its numbers are numbers; the reader finds
    nothing to report (``lenient`` reads past its findings: unknown, misplaced or duplicate
    elements, values it cannot use); the sections and values a problem needs are there and
    usable; the physical checks pass (``force`` accepts what is only implausible; ``need_target``
    False for a command that needs no target, ``trajectory`` False when the file's trajectory is
    not written; ``physical`` False skips them, for a sweep that checks each point's own values).
    ``density`` replaces the file's rows of the trajectory per revolution before the checks.
    Raises :class:`InputError` with the first problem on one line (and how many
    more there are).  The returned problem's ``warnings`` are the checks' warnings and, with
    ``lenient``, the reader's findings; the reader's own echo of the file is logged at the debug
    level only.
    """
    name = os.fspath(path)
    root = check_problem_file(name)
    try:
        with log.held() as messages:
            definition, context, findings = checks.read_problem(name)
    except RuntimeError as exc:
        raise InputError(f"{name}: {one_line(exc)}") from None
    if density is not None:
        context.outputNbOfPoints = int(density)
    # Then the checks that do not depend on the findings: whether --lenient would get past.
    later = _missing(name, root, need_target) or _record_errors(name, definition, need_target)
    report = checks.CheckReport([], [])
    if later is None and physical:
        report = checks.check_problem(definition, context, force=force, need_target=need_target,
                                      trajectory=trajectory)
        if report.errors:
            later = f"{name}: {checks.summary(report.errors)}"
    # A value the reader could not read at all (not a number, out of range) stops every reading.
    unusable = [f for f in findings if f.unusable]
    if unusable and lenient:
        raise InputError(checks.summary(unusable) or "")
    if findings and not lenient:
        raise InputError(checks.summary(findings) or "",
                         lenient_would_read=later is None and not unusable)
    if later is not None:
        raise InputError(later, warnings=[f"{name}: {w}" for w in report.warnings])
    log.replay(messages, warnings_only=True)
    problem = Problem(definition, context, name)
    problem.source = root
    problem.warnings = [str(f) for f in findings] + [f"{name}: {w}" for w in report.warnings]
    return problem


def read_text(text: str) -> Problem:
    """Reads a problem file's text by :func:`read` (every check of a file), for a problem built
    in Python; its messages name the ``problem`` instead of a file.  Raises :class:`InputError`."""
    with tempfile.TemporaryDirectory(prefix="lowthrust-") as folder:
        path = os.path.join(folder, "problem.xml")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)
        try:
            problem = read(path)
        except InputError as exc:
            raise InputError(str(exc).replace(path, "problem"), exc.lenient_would_read,
                             [w.replace(path, "problem") for w in exc.warnings]) from None
    problem.path = None
    problem.warnings = [w.replace(path, "problem") for w in problem.warnings]
    for warning in problem.warnings:
        log.logger.warning("%s", warning)
    return problem


set_text_reader(read_text)


def load(path: PathLike) -> Problem:
    """Reads the XML problem file at path into a :class:`Problem` (see :func:`read`).

    Raises :class:`InputError` naming the file and the problem when the file cannot be read, is
    not well-formed XML, holds a value that is not a number, an element the reader does not know
    (``unknown element <isp> in <spacecraft> (did you mean <Isp>?)``) or misses a section, or
    describes a problem no transfer can be computed from (the library's physical checks: a
    non-positive mass, thrust, Isp or mu, an orbit that is not an ellipse or dips into the central
    body, more propellant than the spacecraft carries...).  Their warnings go to the
    ``"lowthrust"`` logger.
    """
    problem = read(path)
    for warning in problem.warnings:
        log.logger.warning("%s", warning)
    return problem


def optimize(problem: Problem, *, objective: Optional[str] = None,
             duration_days: Optional[float] = None, guess: Optional[Sequence[float]] = None,
             search: Any = None, jobs: Optional[int] = None,
             tol: Optional[float] = None, jacobian: Optional[str] = None) -> Transfer:
    """Solves the transfer of problem and returns a :class:`Transfer`.

    objective: ``"time"`` (the minimum-time transfer) or ``"propellant"`` (the most mass left
    after a transfer of ``duration_days`` days, a :class:`PropellantTransfer`); None: the
    problem's own objective (its file's ``<ocp objective="MIN PROPELLANT">`` with
    ``<duration>``), or ``"propellant"`` when duration_days is given.  The minimum-propellant
    transfer is continued from the minimum-time one, solved first as below (the options apply to
    it); a duration below the minimum time raises :class:`SolveError` saying the minimum time.

    guess: 7 unknowns (five orbit costates, the mass costate, theta; scaled units) to start from
    instead of the problem's own guess.  tol: relative tolerance of the Newton method (the
    problem's ``<solver>/<rtol>`` when None).  search: True runs a search over many starts
    (seeded, on ``jobs`` threads, 0 or None: one per core) and solves its shortest transfer, False
    solves from the guess only, None (default) solves from the guess and searches when the
    problem has no guess of its own: at once without ``guess``, after a failed solve from
    ``guess`` otherwise (the failed attempt's messages then go to the ``"lowthrust"`` logger at
    the debug level only).  jacobian: how the Newton iterations differentiate the residuals,
    ``"integrated"`` (the derivative of the propagation's own steps; the default of the
    minimum-time solve and the search) or ``"difference"`` (forward differences of the residuals;
    the default of the minimum-propellant continuation); None keeps each default.  The returned
    transfer's ``search`` is the search's report
    (``startsRun``, ``converged``, ``extremals`` with their ``days``, ``route``), or None.
    Raises :class:`SolveError` (with the Newton code and the reason) when no transfer is found,
    and ValueError for a bad keyword value.  Writes no file; logs nothing on success but the
    warnings that concern the transfer (a guess moved into the solver's box, for example).
    """
    duration = propellant_duration(problem.definition, objective, duration_days)
    method = jacobian_method(jacobian)
    fastest = _optimize_time(problem, guess, search, jobs, tol, method)
    if duration is None:
        return fastest
    return _optimize_propellant(fastest, duration, method)


JACOBIANS = ("integrated", "difference")


def jacobian_method(jacobian: Optional[str]) -> Any:
    """The library's ``JacobianMethod`` named by jacobian (one of :data:`JACOBIANS`), or None
    for None.  Raises ValueError for another name."""
    if jacobian is None:
        return None
    if jacobian not in JACOBIANS:
        raise ValueError(f"jacobian must be one of {', '.join(map(repr, JACOBIANS))}, "
                         f"got {jacobian!r}")
    return require().JacobianMethod.names[jacobian]


def propellant_duration(definition: Any, objective: Optional[str] = None,
                        duration_days: Optional[float] = None) -> Optional[float]:
    """The duration [days] of the minimum-propellant transfer asked for by objective and
    duration_days (see :func:`optimize`), or None for the minimum-time transfer.  Raises
    ValueError for an unknown objective or a duration that is missing, not positive or given
    with the minimum-time objective."""
    if objective is not None and objective not in OBJECTIVES:
        raise ValueError(f"objective must be one of {', '.join(map(repr, OBJECTIVES))}, "
                         f"got {objective!r}")
    if duration_days is not None:
        if isinstance(duration_days, bool) or not isinstance(duration_days, (int, float)) or \
                not (math.isfinite(duration_days) and duration_days > 0):
            raise ValueError(f"duration_days must be a positive number of days, "
                             f"got {duration_days!r}")
        if objective == "time":
            raise ValueError("duration_days applies to objective='propellant': the minimum-time "
                             "transfer's duration is what it solves for")
        return float(duration_days)
    if objective is None:
        objective = "propellant" if is_propellant(definition) else "time"
    if objective == "time":
        return None
    if not is_propellant(definition) or not float(definition.durationDays) > 0:
        raise ValueError("objective='propellant' needs duration_days (the problem gives no "
                         "<duration>)")
    return float(definition.durationDays)


def is_propellant(definition: Any) -> bool:
    """True when the problem's objective is minimum propellant (MIN PROPELLANT)."""
    return str(definition.objtype.name) == "MIN_PROPELLANT"


def _optimize_propellant(fastest: Transfer, duration: float,
                         method: Any = None) -> "PropellantTransfer":
    problem = fastest.problem
    try:
        with log.held() as messages:
            figures, failure, xml = solve_propellant(problem.definition, problem.context,
                                                     fastest.to_dict(), duration, jacobian=method)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), None) from None
    log.replay(messages, warnings_only=figures is not None)
    if figures is None:
        raise SolveError(failure, None)
    transfer = PropellantTransfer(problem, figures, xml)
    transfer.search = fastest.search
    return transfer


def _optimize_time(problem: Problem, guess: Optional[Sequence[float]], search: Any,
                   jobs: Optional[int], tol: Optional[float], method: Any = None) -> Transfer:
    if search not in (None, True, False):
        raise ValueError(f"search must be True, False or None, got {search!r}")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 0):
        raise ValueError(f"jobs must be a number of threads, 0 or more (0: one per core), "
                         f"got {jobs!r}")
    context = copy_context(problem.context)
    context.outputFilename = ""
    context.reportFilename = ""
    # A problem without a guess of its own is solved by the search, also when the guess given
    # here fails.
    fallback = search is None and not has_guess(problem.context)
    if jobs is not None and not (search or fallback):
        raise ValueError("jobs applies to a search: give search=True")
    if guess is not None:
        values = [float(v) for v in guess]
        if len(values) != 7 or not all(math.isfinite(v) for v in values):
            raise ValueError(f"guess must hold 7 finite numbers, got {list(guess)!r}")
        context.setInitialGuess(values)
    if tol is not None:
        if not (math.isfinite(tol) and 0 < tol < 1):
            raise ValueError(f"tol must lie between 0 and 1, got {tol!r}")
        context.rTol = float(tol)
    if method is not None:
        context.differenceJacobian = method == require().JacobianMethod.difference
    if search or (fallback and guess is None):
        return _optimize_by_search(problem, context, jobs, method)
    try:
        with log.held() as messages:
            solved = solve_guess(problem.definition, context)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), -1) from None
    if solved.figures is None and fallback:
        log.replay(messages, log.MONITOR)
        log.logger.debug("the solve from the guess failed (%s): searching", solved.reason)
        return _optimize_by_search(problem, context, jobs, method)
    log.replay(messages, warnings_only=solved.figures is not None)
    if solved.figures is None:
        raise SolveError(solved.reason, solved.newton)
    return Transfer(problem, solved.figures, solved.report_xml)


def _optimize_by_search(problem: Problem, context: Any, jobs: Optional[int],
                        method: Any = None) -> Transfer:
    options = search_options(jobs=jobs or 0)
    if method is not None:
        options.jacobian = method
    try:
        with log.held() as messages:
            figures, report, failure, newton, xml = search_transfer(
                problem.definition, context, options)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), -1) from None
    log.replay(messages, warnings_only=figures is not None)
    if figures is None:
        raise SolveError(failure, newton)
    transfer = Transfer(problem, figures, xml)
    transfer.search = report
    return transfer


# --------------------------------------------------------------------------------------------
# Thrusters

def thruster_presets() -> List[str]:
    """The names of the preset thrusters (``<thruster model="...">``)."""
    return [str(name) for name in require().thrusterPresets()]


def thruster_performance(model: str, power_kw: float, count: int = 1) -> Dict[str, float]:
    """The preset thruster ``model`` (``count`` of them sharing the power) at ``power_kw`` kW
    available: a dict of ``power_kw`` (taken by the running thrusters), ``running``,
    ``thrust_n``, ``mass_flow_kg_s``, ``isp_s`` and ``efficiency`` (0 for all when nothing runs:
    below Pmin for one thruster).  Raises :class:`InputError` for an unknown model (naming the
    presets), a count below 1 or a power that is negative or not a finite number."""
    main = require()
    if not isinstance(count, int) or count < 1:
        raise InputError(f"the number of thrusters must be a whole number from 1, got {count!r}")
    if not (isinstance(power_kw, (int, float)) and math.isfinite(power_kw) and power_kw >= 0):
        raise InputError(f"the power must be a non-negative number of kW, got {power_kw!r}")
    try:
        curve = main.thrusterPreset(model, count)
    except ValueError as exc:
        raise InputError(one_line(exc)) from None
    point = main.fullPower(curve, float(power_kw))
    return {"power_kw": point.inputKw, "running": point.running, "thrust_n": point.thrustN,
            "mass_flow_kg_s": point.massFlow, "isp_s": point.isp(),
            "efficiency": point.efficiency()}
