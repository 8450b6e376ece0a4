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

import copy
import json
import math
import os
import re
import xml.etree.ElementTree as ET
from datetime import datetime, timedelta
from typing import (TYPE_CHECKING, Any, Dict, List, Mapping, NamedTuple, Optional, Sequence,
                    Tuple, Union)

import numpy as np

from . import checks, log
from .extension import require
from .log import one_line

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.axes
    import pandas  # type: ignore[import]  # no type information in Debian's pandas

PathLike = Union[str, "os.PathLike[str]"]

_REPRESENTATIONS = {"keplerian": 1, "cartesian": 2, "equinoctial": 8}
# The objectives of optimize: minimum time, minimum propellant for a given duration.
OBJECTIVES = ("time", "propellant")


class InputError(Exception):
    """A problem file that cannot be used; the message names the file and the problem.

    ``warnings`` are the warnings of the checks that ran.  ``lenient_would_read`` is True when
    the reader's findings alone refused the file: reading it regardless of them
    (``read(..., lenient=True)``, the command line's ``--lenient``) would pass every other check.
    """

    def __init__(self, message: str, lenient_would_read: bool = False,
                 warnings: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.lenient_would_read = lenient_would_read
        self.warnings = list(warnings)  # of the checks that ran before the refusal


class SolveError(RuntimeError):
    """A solve that found no transfer.

    ``code`` is the last Newton solver code (0 or 4 when the Newton method converged but what
    followed failed, for example the propagation of the solution; None when no Newton code
    applies, the message is then the reason alone), ``reason`` says what failed.
    """

    def __init__(self, reason: str, code: Optional[int]) -> None:
        said = f"(last Newton solver code {code})"
        super().__init__(reason if code is None or said in reason else f"{reason} {said}")
        self.reason = reason
        self.code = code


# --------------------------------------------------------------------------------------------
# Reading: the one rule

# Children read as numbers by the problem file reader, by section.  The reader takes the leading
# numeric part of a text and silently reads garbage as 0; a typo is reported instead of solved.
_NUMERIC_CHILDREN = {
    "spacecraft": ("thrust", "Isp", "mass"),
    "dynamics": ("mu", "j2", "radius"),
    "initguess": ("max_attempts", "costate_sma", "costate_ex", "costate_ey", "costate_hx",
                  "costate_hy", "costate_mass", "nrev"),
    "solver": ("rtol", "max_iter", "verbose"),
    "ocp": ("duration",),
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


def check_problem_file(path: str) -> ET.Element:
    """Checks that path is a readable, well-formed problem file whose numbers are numbers;
    raises :class:`InputError` with a one-line message otherwise.  Returns the root element."""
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
    return root


def _missing(path: str, root: ET.Element, need_target: bool) -> Optional[str]:
    """The first section or value the file must give and does not."""
    required: List[Tuple[str, Optional[str]]] = [
        ("spacecraft", "thrust"), ("spacecraft", "Isp"), ("spacecraft", "mass"), ("dynamics", "mu"),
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


def _positive(value: float) -> bool:
    return math.isfinite(value) and value > 0


def _orbit_ok(state: Any) -> bool:
    return _positive(state.sma) and 0 <= state.eccentricity < 1


def _record_errors(path: str, definition: Any, need_target: bool) -> Optional[str]:
    """The first value of the records no transfer can be computed from."""
    sc = definition.spacecraft
    tests = [
        (_positive(definition.mu), f"the gravitational parameter <dynamics>/<mu> must be "
                                   f"positive, got {definition.mu:g}"),
        (_positive(sc.propulsion.Fth), f"the thrust <spacecraft>/<thrust> must be positive, "
                                       f"got {sc.propulsion.Fth:g} N"),
        (_positive(sc.propulsion.g0Isp), f"the specific impulse <spacecraft>/<Isp> must be "
                                         f"positive, got {sc.propulsion.g0Isp / 9.80665:g} s"),
        (_positive(sc.mass), f"the mass <spacecraft>/<mass> must be positive, got {sc.mass:g} kg"),
        (_orbit_ok(definition.state0),
         "the initial orbit <orbit> is missing or invalid (see the reader's messages)"),
        # --lenient does not get past it either: the Sun's place needs the date.
        (definition.hasEpoch or str(definition.eclipse.name) == "none",
         "<dynamics>/<eclipse>: an eclipse model needs the start date: add "
         "<epoch>2000-03-22T00:00:00</epoch> under <problem>"),
    ]
    if need_target:
        tests.append((_orbit_ok(definition.statef), "the target orbit <target> is missing or "
                      "invalid (see the reader's messages)"))
    for ok, message in tests:
        if not ok:
            return f"{path}: {message}"
    return None


def copy_context(context: Any) -> Any:
    """A new context record holding the values of context (its C++ copy, every field)."""
    return copy.copy(context)


# J2000.0, the origin of the definition's epoch (UTC days, as the problem file's <epoch> is read).
_J2000 = datetime(2000, 1, 1, 12, 0, 0)


class Problem:
    """A minimum-time transfer problem: spacecraft, central body, start orbit, target and guess.

    ``definition`` and ``context`` are the extension module's records (``LtProblemDefinition``,
    ``LtProblemContext``); the properties below read them in SI units.
    """

    def __init__(self, definition: Any, context: Any, path: Optional[str] = None) -> None:
        self.definition = definition
        self.context = context
        self.path = path
        self.warnings: List[str] = []  # of the checks when it was read

    @property
    def constraint(self) -> str:
        """The target kind, for example ``"C_ORBIT"``."""
        return str(self.definition.constraintType.name)

    @property
    def mass_kg(self) -> float:
        """Initial (wet) mass [kg]."""
        return float(self.definition.spacecraft.mass)

    @property
    def thrust_n(self) -> float:
        """Thrust [N]."""
        return float(self.definition.spacecraft.propulsion.Fth)

    @property
    def exhaust_velocity(self) -> float:
        """Exhaust velocity g0*Isp [m/s]."""
        return float(self.definition.spacecraft.propulsion.g0Isp)

    @property
    def mu(self) -> float:
        """Gravitational parameter of the central body [m^3/s^2]."""
        return float(self.definition.mu)

    @property
    def epoch(self) -> Optional[datetime]:
        """The date of the start state (UTC, naive ``datetime``), None when the problem has none.
        Assigning a ``datetime`` (naive UTC) or None sets the definition's ``epoch`` (days since
        J2000.0) and ``hasEpoch``."""
        if not self.definition.hasEpoch:
            return None
        # To the millisecond: the days since J2000.0 carry tens of microseconds of rounding.
        return _J2000 + timedelta(milliseconds=round(float(self.definition.epoch) * 86400e3))

    @epoch.setter
    def epoch(self, value: Optional[datetime]) -> None:
        if value is None:
            self.definition.hasEpoch = False
            self.definition.epoch = 0.0
            return
        self.definition.epoch = (value - _J2000) / timedelta(days=1)
        self.definition.hasEpoch = True

    @property
    def eclipse(self) -> str:
        """The eclipse model: ``"none"``, ``"cylindrical"`` or ``"conical"``."""
        return str(self.definition.eclipse.name)

    @property
    def guess(self) -> np.ndarray:
        """The initial guess: five orbit costates, the mass costate and theta (scaled units)."""
        g = list(self.context.initguess)
        return np.array(g[:6] + [self.context.initguess_duration])

    def __repr__(self) -> str:
        d = self.definition
        where = f"{self.path!r}, " if self.path else ""
        return (f"Problem({where}{self.constraint}, {self.mass_kg:g} kg, {self.thrust_n:g} N, "
                f"a {d.state0.sma / 1e3:.0f} -> {d.statef.sma / 1e3:.0f} km)")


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
    if findings and not lenient:
        raise InputError(checks.summary(findings) or "", lenient_would_read=later is None)
    if later is not None:
        raise InputError(later, warnings=[f"{name}: {w}" for w in report.warnings])
    log.replay(messages, warnings_only=True)
    problem = Problem(definition, context, name)
    problem.warnings = [str(f) for f in findings] + [f"{name}: {w}" for w in report.warnings]
    return problem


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


class Solved(NamedTuple):
    """One solve from a guess: the report's figures of the transfer (None when there is none),
    why there is none on one line (the Newton code said), the last Newton code and the residual
    evaluations spent."""

    figures: Optional[Dict[str, Any]]
    reason: str
    newton: int
    evaluations: int


def _backwards(figures: Dict[str, Any]) -> Optional[str]:
    """Why a zero of the shooting function is no transfer: a negative length is the transfer
    flown backwards in time (the mass grows), never a solution to report."""
    x = figures["unknowns"]
    if x[6] > 0 and figures["duration_days"] > 0:
        return None
    return (f"the solver converged to a transfer of negative length (theta={x[6]:.6g}, "
            f"{figures['duration_days']:.3f} days), which is not a physical solution; try "
            f"another initial guess")


def solve_guess(definition: Any, context: Any, verbose: bool = False) -> Solved:
    """Solves the problem from the context's guess, writing the files the context names.
    Raises RuntimeError for a problem the library refuses, KeyboardInterrupt when stopped."""
    code, failure, text, newton, spent = require().solveTransfer(definition, context, verbose)
    if code == 0:
        figures: Dict[str, Any] = json.loads(text)
        backwards = _backwards(figures)
        if backwards is None:
            return Solved(figures, "", int(newton), int(spent))
        return Solved(None, backwards, int(newton), int(spent))
    reason = failure or "no solution found"
    said = f"(last Newton solver code {newton})"
    return Solved(None, reason if said in reason else f"{reason} {said}", int(newton),
                  int(spent))


def search_options(jobs: int = 0, starts: Optional[int] = None,
                   time_limit: Optional[float] = None, seed: Optional[int] = None) -> Any:
    """The search's options (``SearchOptions``): worker threads (0: one per core), start budget,
    wall time budget in seconds (0: none), seed of the starts; None keeps the default.  Raises
    ValueError for a value out of range."""
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 0:
        raise ValueError(f"jobs must be 0 (one per core) or more, got {jobs!r}")
    if starts is not None and starts < 1:
        raise ValueError(f"starts must be at least 1, got {starts}")
    if time_limit is not None and not (math.isfinite(time_limit) and time_limit >= 0):
        raise ValueError(f"the time limit must be 0 (none) or a positive number of seconds, "
                         f"got {time_limit:g}")
    if seed is not None and seed < 0:
        raise ValueError(f"the seed must be 0 or more, got {seed}")
    options = require().SearchOptions()
    options.jobs = jobs
    if starts is not None:
        options.starts = starts
    if time_limit is not None:
        options.timeLimit = time_limit
    if seed is not None:
        options.seed = seed
    return options


def propagate_guess(definition: Any, context: Any, verbose: bool = False) -> int:
    """Propagates the context's guess into the trajectory file it names; the library's result
    (positive on success).  Raises RuntimeError for a problem the library refuses."""
    return int(require().propagate(definition, context, verbose, None))


def has_guess(context: Any) -> bool:
    """True when the context gives a guess to solve from (costates and a transfer length)."""
    return bool(require().hasGuess(context))


class Transfer:
    """A solved minimum-time transfer (:class:`PropellantTransfer`: a minimum-propellant one).

    Attributes: ``duration_days`` (days), ``dv`` (m/s), ``propellant_kg``, ``final_mass_kg``,
    ``revolutions``, ``unknowns`` (numpy array of the 7 solved unknowns: five orbit costates, the
    mass costate, theta; scaled units), ``final_elements`` (dict: ``sma_m``, ``ecc``, ``inc_deg``,
    ``aop_deg``, ``raan_deg``, ``L_deg``), ``residual_norm`` (scaled), ``iterations`` (Newton
    iterations), ``residual_evaluations``, ``wall_time_s``, ``problem``, ``search`` (the search's
    report when a search found the transfer, else None; ``residual_norm`` is then NaN and
    ``iterations`` 0, ``residual_evaluations`` and ``wall_time_s`` those of the whole search).
    """

    def __init__(self, problem: Problem, report: Dict[str, Any]) -> None:
        self.problem = problem
        self._report = report
        self.duration_days = float(report["duration_days"])
        self.dv = float(report["dv_m_s"])
        self.propellant_kg = float(report["propellant_kg"])
        self.final_mass_kg = float(report["final_mass_kg"])
        self.revolutions = float(report["revolutions"])
        self.unknowns = np.array(report["unknowns"], dtype=float)
        self.final_elements: Dict[str, float] = dict(report["final_orbit"])
        convergence = report["convergence"]
        # None (JSON null) when unknown: a search does not hand back its final solve's residual.
        residual = convergence["residual_norm"]
        self.residual_norm = math.nan if residual is None else float(residual)
        self.iterations = int(convergence["iterations"])
        self.residual_evaluations = int(convergence["residual_evaluations"])
        self.wall_time_s = float(convergence["wall_time_s"])
        self.search: Any = None  # the search's report when optimize searched
        # "time", or "propellant" (PropellantTransfer)
        self.objective = "propellant" if report.get("objective") == "MIN_PROPELLANT" else "time"

    def __repr__(self) -> str:
        return (f"Transfer({self.problem.constraint}: {self.duration_days:.3f} days, "
                f"dv {self.dv:.3f} m/s, propellant {self.propellant_kg:.3f} kg, "
                f"{self.revolutions:.1f} revolutions, {self._how()})")

    def _how(self) -> str:
        if self.search is not None:
            return (f"found by a search of {self.search.startsRun} starts, "
                    f"{len(self.search.extremals)} distinct extremals")
        return f"residual {self.residual_norm:.1e} after {self.iterations} iterations"

    def to_dict(self) -> Dict[str, Any]:
        """The report's figures as a dict of plain Python values (what ``--json`` writes)."""
        copy: Dict[str, Any] = json.loads(json.dumps(self._report))
        return copy

    def trajectory(self, points_per_revolution: int = 100, representation: str = "keplerian",
                   costates: bool = False) -> "pandas.DataFrame":
        """The transfer as a pandas DataFrame, one row per point, computed in memory.

        points_per_revolution: density of the rows (about that many per orbit).
        representation: ``"keplerian"`` (``sma`` m, ``ecc``, ``inc``/``aop``/``raan``/``L`` deg),
        ``"equinoctial"`` (``a`` m, ``ex``, ``ey``, ``hx``, ``hy``, ``L`` rad) or ``"cartesian"``
        (``X``/``Y``/``Z`` m, ``Vx``/``Vy``/``Vz`` m/s).
        Every frame also has ``t`` (days from the start), ``mass`` (kg), ``throttle`` (0..1), the
        thrust direction ``uT``, ``uN``, ``uW`` and its angles ``psi``, ``xi`` (deg) evaluated at
        the row's true longitude, and with costates=True the seven costates (scaled units).
        ``frame.attrs`` holds ``units`` (column -> unit), ``mu`` (m^3/s^2), ``radius`` (m) and
        ``representation``.
        """
        import pandas

        if representation not in _REPRESENTATIONS:
            raise ValueError(f"representation must be one of {', '.join(_REPRESENTATIONS)}, "
                             f"got {representation!r}")
        if not (isinstance(points_per_revolution, int) and points_per_revolution > 0):
            raise ValueError("points_per_revolution must be a positive integer, "
                             f"got {points_per_revolution!r}")
        module = require()
        context = copy_context(self.problem.context)
        context.outputFilename = ""
        context.reportFilename = ""
        context.outputNbOfPoints = points_per_revolution
        context.outputCostates = bool(costates)
        context.outputFormat = module.OrbitRepresentation(_REPRESENTATIONS[representation])
        try:
            titles, rows, description = self._table(context)
        except RuntimeError as exc:
            raise SolveError(f"the trajectory cannot be computed: {one_line(exc)}",
                             0) from None
        names, units = zip(*(_split_title(t) for t in titles))
        frame = pandas.DataFrame(np.asarray(rows, dtype=float).reshape(len(rows), len(names)),
                                 columns=list(names))
        frame.attrs.update(_description(description))
        frame.attrs["units"] = dict(zip(names, units))
        return frame

    def _table(self, context: Any) -> Tuple[List[str], List[List[float]], str]:
        """The trajectory's (titles, rows, description) in the context's format."""
        context.setInitialGuess([float(v) for v in self.unknowns])
        titles, rows, description = require().trajectoryTable(self.problem.definition, context)
        return list(titles), rows, description

    def verify(self, mode: str = "averaged", points_per_revolution: int = 20,
               resolved_nodes: int = 0) -> Any:
        """Flies this transfer in the osculating (non-averaged) dynamics with the optimal
        steering and returns a :class:`lowthrust.verify.Verification`: ``figures`` (the misses:
        ``mean_miss``, ``largest_mean_miss``, ``final_osculating_miss``, ``quadrature_miss``, and
        the time, propellant and longitude of the flight), ``trajectory`` (the flown osculating
        elements beside the averaged ones, a pandas DataFrame), ``means`` and ``plot()``.

        mode: ``"averaged"`` (the averaged solution's costates at the flight's time) or
        ``"indirect"`` (the costates integrated from the solved ones). Raises ValueError for a bad
        argument and SolveError when the flight fails.
        """
        from . import verify

        try:
            return verify.fly(self.problem.definition, [float(v) for v in self.unknowns],
                              verify.target_of(self.problem.definition), mode=mode,
                              points_per_revolution=points_per_revolution,
                              resolved_nodes=resolved_nodes)
        except RuntimeError as exc:
            raise SolveError(f"the flight failed: {one_line(exc)}", 0) from None

    def plot(self, ax: Optional["matplotlib.axes.Axes"] = None,
             points_per_revolution: int = 100) -> "matplotlib.axes.Axes":
        """Draws the steering law, the thrust angles psi and xi (deg) against time (days), on ax
        (a new figure's axes when None); returns the axes.  Never changes the backend."""
        from . import plot

        frame = self.trajectory(points_per_revolution=points_per_revolution)
        return plot.plot_angles(frame["t"].to_numpy(), frame["psi"].to_numpy(),
                                frame["xi"].to_numpy(), ax=ax)


class PropellantTransfer(Transfer):
    """A solved minimum-propellant transfer: the most mass left after a given duration.

    The attributes of a :class:`Transfer` (``unknowns`` holds 8: the six costates, theta and
    the costate of time; ``iterations`` counts the continuation's steps), and ``objective``
    (``"propellant"``), ``thrust_days`` and ``coast_days`` (days thrusting and coasting),
    ``duty_cycle`` (the fraction of the duration thrusting), ``smoothing`` (of the switching
    function the solve ended on), ``minimum_time_days`` and ``minimum_time_propellant_kg`` (the
    minimum-time transfer it was continued from).  The trajectory's ``thrust_on`` column is 0 on
    the coast arcs (and ``throttle``, the thrust's fraction, with it), ``duty`` the duty cycle of
    the row's revolution.
    """

    def __init__(self, problem: Problem, report: Dict[str, Any]) -> None:
        super().__init__(problem, report)
        self.thrust_days = float(report["thrust_days"])
        self.coast_days = float(report["coast_days"])
        self.duty_cycle = float(report["duty_cycle"])
        self.smoothing = float(report["smoothing"])
        self.minimum_time_days = float(report["minimum_time_days"])
        self.minimum_time_propellant_kg = float(report["minimum_time_propellant_kg"])

    def __repr__(self) -> str:
        return (f"PropellantTransfer({self.problem.constraint}: {self.duration_days:.3f} days, "
                f"propellant {self.propellant_kg:.3f} kg (minimum time "
                f"{self.minimum_time_days:.3f} days, {self.minimum_time_propellant_kg:.3f} kg), "
                f"thrusting {self.thrust_days:.3f} days, duty cycle {self.duty_cycle:.3f})")

    def _table(self, context: Any) -> Tuple[List[str], List[List[float]], str]:
        return _table(self.problem.definition, context, [float(v) for v in self.unknowns],
                      self.smoothing)

    def verify(self, mode: str = "averaged", points_per_revolution: int = 20,
               resolved_nodes: int = 0) -> Any:
        """Flies this transfer in the osculating dynamics as :meth:`Transfer.verify` does, the
        thrust switched at the roots of the switching function (a continuous throttle when the
        solve kept a smoothing).  Only ``mode="averaged"``: the indirect flight integrates the
        minimum-time costate equations (ValueError)."""
        from . import verify

        if mode != "averaged":
            raise ValueError("a minimum-propellant transfer flies in mode 'averaged' only (the "
                             "indirect flight integrates the minimum-time costate equations)")
        try:
            return verify.fly(self.problem.definition, [float(v) for v in self.unknowns],
                              verify.target_of(self.problem.definition), mode=mode,
                              points_per_revolution=points_per_revolution,
                              resolved_nodes=resolved_nodes, smoothing=self.smoothing)
        except RuntimeError as exc:
            raise SolveError(f"the flight failed: {one_line(exc)}", 0) from None


def _split_title(title: str) -> Tuple[str, str]:
    """"sma[m]" -> ("sma", "m"); the throttle "|u|" is named "throttle", and a minimum-propellant
    trajectory's switch "throttle[-]" (1 thrusting, 0 coasting) "thrust_on"."""
    if title == "throttle[-]":
        return "thrust_on", "-"
    name, _, unit = title.partition("[")
    name = "throttle" if name == "|u|" else name
    return name, unit.rstrip("]")


def _description(text: str) -> Dict[str, Any]:
    """The description line's key=value pairs: mu, radius, representation, format."""
    result: Dict[str, Any] = {}
    for pair in text.split():
        key, _, value = pair.partition("=")
        key = key.partition("[")[0]
        try:
            result[key] = float(value) if key in ("mu", "radius") else int(value)
        except ValueError:
            result[key] = value
    return result


def _search_failure(report: Any, code: int) -> str:
    """Why a search returned no transfer, on one line."""
    if report.extremals:
        why = f": {report.failure}" if report.failure else f" (last Newton solver code {code})"
        return (f"the search found {len(report.extremals)} distinct extremals in "
                f"{report.startsRun} starts but the solve of the shortest failed{why}")
    limit = " (time limit reached)" if report.timedOut else ""
    return (f"no transfer found by a search of {report.startsRun} starts{limit}, "
            f"{report.converged} converged")


def search_summary(report: Any) -> Dict[str, Any]:
    """A search's report (``SearchReport``) as plain values: the ``search`` entry of the figures of
    a transfer found by a search."""
    return {"route": report.route, "starts": report.startsRun, "converged": report.converged,
            "evaluations": report.evaluations, "seconds": report.seconds, "jobs": report.jobs,
            "stopped_early": report.stoppedEarly, "timed_out": report.timedOut,
            "extremals": [{"days": e.days, "hits": e.hits, "route": e.route,
                           "unknowns": [float(v) for v in e.unknowns]}
                          for e in report.extremals]}


def search_transfer(definition: Any, context: Any, options: Any, verbose: bool = False
                    ) -> Tuple[Optional[Dict[str, Any]], Any, str, int]:
    """The search for the best transfer, as every front door runs it (the command line's solve
    and verify, :func:`optimize`, the sweeps): ``(figures, report, failure, newton_code)``.

    ``figures`` are the report's figures of the transfer found (the keys of a solve's, see
    ``searchTransfer``, and ``search``: :func:`search_summary`), None when none was found (or
    only one of negative length), with ``failure`` saying why on one line and the last Newton
    code.  Writes the context's files when it names any.  Raises KeyboardInterrupt when stopped
    and RuntimeError for a problem the library refuses.
    """
    result, report, text, newton = require().searchTransfer(definition, context, verbose,
                                                            options)
    if report.interrupted:
        raise KeyboardInterrupt
    if result != 0:
        return None, report, _search_failure(report, int(newton)), int(newton)
    figures: Dict[str, Any] = json.loads(text)
    if _backwards(figures) is not None:
        return (None, report, "the search ended on a transfer of negative length, which is not "
                "a physical solution", int(newton))
    figures["search"] = search_summary(report)
    return figures, report, "", int(newton)


def solve_from_starts(definition: Any, context: Any, starts: Sequence[Tuple[str, Sequence[float]]],
                      search: bool) -> Tuple[Optional[Dict[str, Any]], str, int, List[str]]:
    """Solves from each start in turn (a kind's name and 7 unknowns) until one gives a transfer,
    then, with ``search``, by a search on one thread: ``(figures, kind, evaluations, reasons)``,
    the evaluations of every start tried (the failed ones and the search included) and why each
    failed start failed.  The context's guess is overwritten."""
    evaluations = 0
    reasons: List[str] = []
    for kind, guess in starts:
        context.setInitialGuess([float(v) for v in guess])
        solved = solve_guess(definition, context)
        evaluations += solved.evaluations
        if solved.figures is not None:
            return solved.figures, kind, evaluations, reasons
        reasons.append(f"from the {kind}: {solved.reason}")
    if search:
        figures, report, failure, _ = search_transfer(definition, context,
                                                      search_options(jobs=1))
        evaluations += report.evaluations
        if figures is not None:
            return figures, "search", evaluations, reasons
        reasons.append(f"from the search: {failure}")
    return None, "", evaluations, reasons


def optimize(problem: Problem, *, objective: Optional[str] = None,
             duration_days: Optional[float] = None, guess: Optional[Sequence[float]] = None,
             search: Any = None, jobs: Optional[int] = None,
             tol: Optional[float] = None) -> Transfer:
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
    the debug level only).  The returned transfer's ``search`` is the search's report
    (``startsRun``, ``converged``, ``extremals`` with their ``days``, ``route``), or None.
    Raises :class:`SolveError` (with the Newton code and the reason) when no transfer is found,
    and ValueError for a bad keyword value.  Writes no file; logs nothing on success but the
    warnings that concern the transfer (a guess moved into the solver's box, for example).
    """
    duration = propellant_duration(problem.definition, objective, duration_days)
    fastest = _optimize_time(problem, guess, search, jobs, tol)
    if duration is None:
        return fastest
    return _optimize_propellant(fastest, duration)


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


def solve_propellant(definition: Any, context: Any, fastest: Mapping[str, Any],
                     duration_days: float, warm: Optional[Sequence[float]] = None,
                     warm_days: float = 0.0, verbose: bool = False
                     ) -> Tuple[Optional[Dict[str, Any]], str]:
    """The minimum-propellant transfer of duration_days continued from the minimum-time
    transfer's figures ``fastest`` (warm: the 8 unknowns of a minimum-propellant transfer of
    warm_days to start from instead): ``(figures, failure)``, the figures (see
    :func:`propellant_figures`) or None with why on one line.  Raises RuntimeError for a problem
    the library refuses."""
    result = require().solvePropellant(
        definition, [float(v) for v in fastest["unknowns"]],
        float(fastest["duration_days"]), float(duration_days),
        None if warm is None else [float(v) for v in warm], float(warm_days), verbose)
    if result["outcome"] != "solved":
        return None, str(result["failure"]) or f"no transfer ({result['outcome']})"
    return propellant_figures(definition, context, fastest, result), ""


def _table(definition: Any, context: Any, unknowns: Sequence[float], smoothing: float
           ) -> Tuple[List[str], List[List[float]], str]:
    titles, rows, description = require().propellantTrajectoryTable(
        definition, context, [float(v) for v in unknowns], float(smoothing))
    return list(titles), rows, description


def propellant_figures(definition: Any, context: Any, fastest: Mapping[str, Any],
                       result: Mapping[str, Any]) -> Dict[str, Any]:
    """The figures of a solved minimum-propellant transfer (``solvePropellant``'s result), with
    the keys of a minimum-time solve's where they apply (``duration_days``, ``dv_m_s``,
    ``propellant_kg``, ``final_mass_kg``, ``revolutions``, ``final_orbit``, ``unknowns``: 8, the
    costate of time last, ``convergence``) and ``objective`` ``"MIN_PROPELLANT"``,
    ``thrust_days``, ``coast_days``, ``duty_cycle``, ``smoothing``, ``minimum_time_days`` and
    ``minimum_time_propellant_kg``.  The final orbit is read from the trajectory's last row."""
    local = copy_context(context)
    local.outputFilename = ""
    local.reportFilename = ""
    local.outputNbOfPoints = 1
    local.outputCostates = False
    local.outputFormat = require().OrbitRepresentation(_REPRESENTATIONS["keplerian"])
    titles, rows, _ = _table(definition, local, result["unknowns"], result["smoothing"])
    names = [_split_title(t)[0] for t in titles]
    first, last = dict(zip(names, rows[0])), dict(zip(names, rows[-1]))
    mass = float(definition.spacecraft.mass)
    final_mass = float(result["final_mass_kg"])
    return {
        "objective": "MIN_PROPELLANT",
        "constraint": fastest.get("constraint", str(definition.constraintType.name)),
        "duration_days": float(result["duration_days"]),
        "propellant_kg": float(result["propellant_kg"]),
        "final_mass_kg": final_mass,
        "dv_m_s": float(definition.spacecraft.propulsion.g0Isp) * math.log(mass / final_mass),
        "thrust_days": float(result["thrust_days"]),
        "coast_days": float(result["coast_days"]),
        "duty_cycle": float(result["duty_cycle"]),
        "smoothing": float(result["smoothing"]),
        "minimum_time_days": float(result["minimum_time_days"]),
        "minimum_time_propellant_kg": float(fastest["propellant_kg"]),
        "revolutions": (last["L"] - first["L"]) / 360.0,
        "final_orbit": {"sma_m": last["sma"], "ecc": last["ecc"], "inc_deg": last["inc"],
                        "aop_deg": last["aop"], "raan_deg": last["raan"], "L_deg": last["L"]},
        "unknowns": [float(v) for v in result["unknowns"]],
        "convergence": {"residual_norm": float(result["residual_norm"]),
                        "iterations": int(result["steps"]),
                        "residual_evaluations": int(result["evaluations"]),
                        "wall_time_s": float(result["wall_time"]),
                        "terminal_miss": dict(result.get("terminal_miss", {}))},
    }


def _optimize_propellant(fastest: Transfer, duration: float) -> "PropellantTransfer":
    problem = fastest.problem
    try:
        with log.held() as messages:
            figures, failure = solve_propellant(problem.definition, problem.context,
                                                fastest.to_dict(), duration)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), None) from None
    log.replay(messages, warnings_only=figures is not None)
    if figures is None:
        raise SolveError(failure, None)
    transfer = PropellantTransfer(problem, figures)
    transfer.search = fastest.search
    return transfer


def _optimize_time(problem: Problem, guess: Optional[Sequence[float]], search: Any,
                   jobs: Optional[int], tol: Optional[float]) -> Transfer:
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
    if search or (fallback and guess is None):
        return _optimize_by_search(problem, context, jobs)
    try:
        with log.held() as messages:
            solved = solve_guess(problem.definition, context)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), -1) from None
    if solved.figures is None and fallback:
        log.replay(messages, log.MONITOR)
        log.logger.debug("the solve from the guess failed (%s): searching", solved.reason)
        return _optimize_by_search(problem, context, jobs)
    log.replay(messages, warnings_only=solved.figures is not None)
    if solved.figures is None:
        raise SolveError(solved.reason, solved.newton)
    return Transfer(problem, solved.figures)


def _optimize_by_search(problem: Problem, context: Any, jobs: Optional[int]) -> Transfer:
    try:
        with log.held() as messages:
            figures, report, failure, newton = search_transfer(problem.definition, context,
                                                               search_options(jobs=jobs or 0))
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), -1) from None
    log.replay(messages, warnings_only=figures is not None)
    if figures is None:
        raise SolveError(failure, newton)
    transfer = Transfer(problem, figures)
    transfer.search = report
    return transfer
