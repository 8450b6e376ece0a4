"""The Pythonic layer: read a problem, solve it, look at the transfer.

>>> import lowthrust as lt
>>> problem = lt.load("examples/gto_geo.xml")
>>> transfer = lt.optimize(problem)
>>> transfer.duration_days, transfer.dv                      # days, m/s
>>> frame = transfer.trajectory(points_per_revolution=50)    # a pandas DataFrame, SI units
>>> transfer.plot()                                          # matplotlib axes

Units are SI unless a name says otherwise: metres, seconds, kilograms, m/s, m^3/s^2; angles in
degrees in the results (``*_deg``) and in the trajectory's Keplerian columns, radians in the
equinoctial longitude.  Reading errors raise :class:`InputError`, a failed solve
:class:`SolveError`; both carry a one-line message.
"""

import json
import logging
import math
import os
from typing import TYPE_CHECKING, Any, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import log
from .log import one_line

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.axes
    import pandas  # type: ignore[import]  # no type information in Debian's pandas

PathLike = Union[str, "os.PathLike[str]"]

_REPRESENTATIONS = {"keplerian": 1, "cartesian": 2, "equinoctial": 8}


class InputError(Exception):
    """A problem file that cannot be used; the message names the file and the problem."""


class SolveError(RuntimeError):
    """A solve that found no transfer.

    ``code`` is the last Newton solver code (0 or 4 when the Newton method converged but what
    followed failed, for example the propagation of the solution), ``reason`` says what failed.
    """

    def __init__(self, reason: str, code: int) -> None:
        said = f"(last Newton solver code {code})"
        super().__init__(reason if said in reason else f"{reason} {said}")
        self.reason = reason
        self.code = code


def _main() -> Any:
    import lowthrust

    if lowthrust._main is None:  # the package imported without its extension module
        return lowthrust.__getattr__("solve")  # raises the ImportError that explains
    return lowthrust._main


def _copy_context(context: Any) -> Any:
    """A new context record holding the values of context."""
    copy = _main().LtProblemContext()
    for name in ("sProblemName", "initGuessMultiStart", "initGuessMultiStartMaxAttempts", "rTol",
                 "maxIter", "verbose", "outputFilename", "outputFormat", "outputCostates",
                 "outputNbOfPoints", "reportFilename"):
        setattr(copy, name, getattr(context, name))
    copy.setInitialGuess(list(context.initguess))
    copy.initguess_duration = context.initguess_duration
    return copy


def _physical_checks(path: str, definition: Any, context: Any) -> None:
    """Refuses values no transfer can be computed from (InputError naming the first one and how
    many more there are); the library's warnings go to the ``"lowthrust"`` logger."""
    check = getattr(_main(), "checkProblem", None)
    if check is None:  # an extension module without the library's checks: the records' checks
        from . import cli

        try:
            cli.check_problem(path, definition, need_target=True)
        except cli.InputError as exc:
            raise InputError(str(exc)) from None
        return
    findings = check(definition, context, False, True, False)
    errors = [f.message for f in findings if f.severity == "error"]
    for finding in findings:
        if finding.severity != "error":
            log.logger.warning("%s: %s", path, finding.message)
    if errors:
        more = f" (and {len(errors) - 1} more problems)" if len(errors) > 1 else ""
        raise InputError(f"{path}: {errors[0]}{more}")


class Problem:
    """A minimum-time transfer problem: spacecraft, central body, start orbit, target and guess.

    ``definition`` and ``context`` are the extension module's records (``LtProblemDefinition``,
    ``LtProblemContext``); the properties below read them in SI units.
    """

    def __init__(self, definition: Any, context: Any, path: Optional[str] = None) -> None:
        self.definition = definition
        self.context = context
        self.path = path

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
    def guess(self) -> np.ndarray:
        """The initial guess: five orbit costates, the mass costate and theta (scaled units)."""
        g = list(self.context.initguess)
        return np.array(g[:6] + [self.context.initguess_duration])

    def __repr__(self) -> str:
        d = self.definition
        where = f"{self.path!r}, " if self.path else ""
        return (f"Problem({where}{self.constraint}, {self.mass_kg:g} kg, {self.thrust_n:g} N, "
                f"a {d.state0.sma / 1e3:.0f} -> {d.statef.sma / 1e3:.0f} km)")


def load(path: PathLike) -> Problem:
    """Reads the XML problem file at path into a :class:`Problem`.

    Raises :class:`InputError` naming the file and the problem when the file cannot be read, is
    not well-formed XML, holds a value that is not a number or misses a section, or describes a
    problem no transfer can be computed from (the library's physical checks: a non-positive
    mass, thrust, Isp or mu, an orbit that is not an ellipse or dips into the central body, more
    propellant than the spacecraft carries...).  Their warnings go to the ``"lowthrust"`` logger.
    """
    from . import cli

    name = os.fspath(path)
    if os.path.isdir(name):
        raise InputError(f"cannot read problem file {name}: it is a directory")
    try:
        cli.check_problem_file(name, need_target=True)
    except cli.InputError as exc:
        raise InputError(str(exc)) from None
    try:
        # The reader echoes what it reads at the info level: only its warnings are shown here.
        with log.log_level(logging.WARNING):
            definition, context = _main().readXml(name)
    except RuntimeError as exc:
        raise InputError(f"{name}: {one_line(exc)}") from None
    _physical_checks(name, definition, context)
    return Problem(definition, context, name)


class Transfer:
    """A solved minimum-time transfer.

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
        module = _main()
        context = _copy_context(self.problem.context)
        context.setInitialGuess([float(v) for v in self.unknowns])
        context.outputFilename = ""
        context.reportFilename = ""
        context.outputNbOfPoints = points_per_revolution
        context.outputCostates = bool(costates)
        context.outputFormat = module.OrbitRepresentation(_REPRESENTATIONS[representation])
        try:
            titles, rows, description = module.trajectoryTable(self.problem.definition, context)
        except RuntimeError as exc:
            raise SolveError(f"the trajectory cannot be computed: {one_line(exc)}",
                             0) from None
        names, units = zip(*(_split_title(t) for t in titles))
        frame = pandas.DataFrame(np.asarray(rows, dtype=float).reshape(len(rows), len(names)),
                                 columns=list(names))
        frame.attrs.update(_description(description))
        frame.attrs["units"] = dict(zip(names, units))
        return frame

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


def _split_title(title: str) -> Tuple[str, str]:
    """"sma[m]" -> ("sma", "m"); the throttle "|u|" is named "throttle"."""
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
        return (f"the search found {len(report.extremals)} distinct extremals in "
                f"{report.startsRun} starts but the solve of the shortest failed (last Newton "
                f"solver code {code})")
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


def search_transfer(module: Any, definition: Any, context: Any, options: Any,
                    verbose: bool = False) -> Tuple[Optional[Dict[str, Any]], Any, str, int]:
    """The search for the best transfer, as every front door runs it (the command line's solve
    and verify, :func:`optimize`, the sweeps): ``(figures, report, failure, newton_code)``.

    ``figures`` are the report's figures of the transfer found (the keys of a solve's, see
    ``module.searchTransfer``, and ``search``: :func:`search_summary`), None when none was found,
    with ``failure`` saying why on one line and the last Newton code.  Writes the context's
    files when it names any.  Raises KeyboardInterrupt when stopped and RuntimeError for a
    problem the library refuses.
    """
    result, report, text, newton = module.searchTransfer(definition, context, verbose, options)
    if report.interrupted:
        raise KeyboardInterrupt
    if result != 0:
        return None, report, _search_failure(report, int(newton)), int(newton)
    figures: Dict[str, Any] = json.loads(text)
    figures["search"] = search_summary(report)
    return figures, report, "", int(newton)


def optimize(problem: Problem, *, guess: Optional[Sequence[float]] = None,
             search: Any = None, jobs: Optional[int] = None,
             tol: Optional[float] = None) -> Transfer:
    """Solves the minimum-time transfer of problem and returns a :class:`Transfer`.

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
    and ValueError for a bad keyword value.  Writes no file.
    """
    if search not in (None, True, False):
        raise ValueError(f"search must be True, False or None, got {search!r}")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 0):
        raise ValueError(f"jobs must be a number of threads, 0 or more (0: one per core), "
                         f"got {jobs!r}")
    module = _main()
    context = _copy_context(problem.context)
    context.outputFilename = ""
    context.reportFilename = ""
    # A problem without a guess of its own is solved by the search, also when the guess given
    # here fails.
    fallback = search is None and not module.hasGuess(problem.context)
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
        return _optimize_by_search(problem, module, context, jobs)
    try:
        with log.held() as messages:
            code, failure, report, newton, _ = module.solveTransfer(problem.definition, context,
                                                                    False)
    except RuntimeError as exc:
        log.replay(messages)
        raise SolveError(one_line(exc), -1) from None
    figures = json.loads(report) if code == 0 else None
    if figures is not None and not (figures["unknowns"][6] > 0 and figures["duration_days"] > 0):
        # A zero of the shooting function with a negative length is the transfer flown backwards.
        failure, figures = ("the solver converged to a transfer of negative length, which is not "
                            "a physical solution; try another guess"), None
    if figures is None and fallback:
        log.replay(messages, log.MONITOR)
        log.logger.debug("the solve from the guess failed (%s): searching",
                         failure or "no solution found")
        return _optimize_by_search(problem, module, context, jobs)
    log.replay(messages)
    if figures is None:
        raise SolveError(failure or "no solution found", int(newton))
    return Transfer(problem, figures)


def _optimize_by_search(problem: Problem, module: Any, context: Any,
                        jobs: Optional[int]) -> Transfer:
    options = module.SearchOptions()
    options.jobs = jobs or 0
    try:
        figures, report, failure, newton = search_transfer(module, problem.definition, context,
                                                           options)
    except RuntimeError as exc:
        raise SolveError(one_line(exc), -1) from None
    if figures is None:
        raise SolveError(failure, newton)
    transfer = Transfer(problem, figures)
    transfer.search = report
    return transfer
