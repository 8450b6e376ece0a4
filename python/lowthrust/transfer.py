"""The solved transfers that :func:`lowthrust.optimize` returns: their figures, trajectory,
plot and verification flight."""

import json
import math
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple

import numpy as np

from .checks import write_atomically
from .constants import J2000
from .errors import SolveError
from .extension import require
from .log import one_line
from .problem import Problem, copy_context, power_figures
from .runs import REPRESENTATIONS, propellant_table, split_title, write_trajectory

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.axes
    import pandas  # type: ignore[import]  # no type information in Debian's pandas


class Transfer:
    """A solved minimum-time transfer (:class:`PropellantTransfer`: a minimum-propellant one).

    Attributes: ``duration_days`` (days), ``dv`` (m/s), ``propellant_kg``, ``final_mass_kg``,
    ``revolutions``, ``unknowns`` (numpy array of the 7 solved unknowns: five orbit costates, the
    mass costate, theta; scaled units), ``final_elements`` (dict: ``sma_m``, ``ecc``, ``inc_deg``,
    ``aop_deg``, ``raan_deg``, ``L_deg``), ``residual_norm`` (scaled), ``iterations`` (Newton
    iterations), ``residual_evaluations``, ``wall_time_s``, ``terminal_miss`` (dict: the final
    orbit minus the target, ``sma_m`` and, as the target fixes them, ``ecc``, ``plane_deg``,
    ``aop_deg``), ``shadow_days`` and ``eclipse_revolutions`` (None without an eclipse model),
    ``problem``, ``search`` (the search's report when a search found the transfer, else None;
    ``residual_evaluations`` and ``wall_time_s`` are then those of the whole search, the residual
    norm and iterations those of its final solve).
    """

    def __init__(self, problem: Problem, report: Dict[str, Any], report_xml: str = "") -> None:
        self.problem = problem
        self._report = report
        self._report_xml = report_xml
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
        # The final orbit minus the target for the figures the target fixes (sma_m, ecc,
        # plane_deg, aop_deg): within the solve's tolerance, else there is no transfer.
        self.terminal_miss: Dict[str, float] = dict(convergence.get("terminal_miss", {}))
        # With an eclipse model: days coasting in the shadow and revolutions that meet it.
        self.shadow_days: Optional[float] = (float(report["shadow_days"]) if "shadow_days" in report
                                             else None)
        self.eclipse_revolutions: Optional[int] = (int(report["eclipse_revolutions"])
                                                   if "eclipse_revolutions" in report else None)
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
        power = power_figures(self.problem.definition)
        if power is not None:
            copy["power"] = power
        return copy

    def write_report(self, path: str) -> None:
        """Writes the solution report (XML) of this transfer to path: the file ``solve
        --report`` writes, from the same figures as :meth:`to_dict`."""
        if not self._report_xml:
            raise ValueError("this transfer has no report (it was not made by optimize)")
        text = self._report_xml
        write_atomically(str(path), lambda name: _write_text(name, text))

    def write_trajectory(self, path: str) -> None:
        """Writes the trajectory file of this transfer to path in the layout, format, density
        and costate columns of the problem's ``<output>``: the file ``solve --trajectory``
        writes, byte for byte."""
        context = copy_context(self.problem.context)
        try:
            write_atomically(str(path), lambda name: write_trajectory(
                self.problem.definition, context, [float(v) for v in self.unknowns],
                self._smoothing(), name))
        except RuntimeError as exc:
            raise SolveError(f"the trajectory failed: {one_line(exc)}", None) from None

    def _smoothing(self) -> float:
        return 0.0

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
        ``representation``.  When the problem has a start date (``<epoch>``), the column ``utc``
        after ``t`` gives each row's date and time, UTC.
        """
        import pandas

        if representation not in REPRESENTATIONS:
            raise ValueError(f"representation must be one of {', '.join(REPRESENTATIONS)}, "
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
        context.outputFormat = module.OrbitRepresentation(REPRESENTATIONS[representation])
        try:
            titles, rows, description = self._table(context)
        except RuntimeError as exc:
            raise SolveError(f"the trajectory cannot be computed: {one_line(exc)}",
                             0) from None
        names, units = zip(*(split_title(t) for t in titles))
        frame = pandas.DataFrame(np.asarray(rows, dtype=float).reshape(len(rows), len(names)),
                                 columns=list(names))
        frame.attrs.update(_description(description))
        frame.attrs["units"] = dict(zip(names, units))
        definition = self.problem.definition
        if definition.hasEpoch:
            # The row's date, UTC: the start date (days since J2000.0) plus the row's time.
            start = pandas.Timestamp(J2000) + pandas.to_timedelta(float(definition.epoch), unit="D")
            frame.insert(1, "utc", start + pandas.to_timedelta(frame["t"], unit="D"))
            frame.attrs["units"]["utc"] = "UTC"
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
        ``"indirect"`` (the costates integrated from the solved ones; a transfer without
        eclipses only). Raises ValueError for a bad argument or a mode that cannot fly this
        transfer, saying why, and SolveError when the flight fails.
        """
        from . import verify

        verify.modes_for(self.problem.definition, mode)
        try:
            return verify.fly(self.problem.definition, [float(v) for v in self.unknowns],
                              verify.target_of(self.problem.definition), mode=mode,
                              points_per_revolution=points_per_revolution,
                              resolved_nodes=resolved_nodes)
        except RuntimeError as exc:
            raise SolveError(f"the flight failed: {one_line(exc)}", 0) from None

    def plot(self, ax: Optional["matplotlib.axes.Axes"] = None,
             points_per_revolution: int = 100) -> "matplotlib.axes.Axes":
        """Draws the steering law, the thrust direction's components uT, uN, uW [-] against time
        (days), on ax (a new figure's axes when None); returns the axes.  The rows without thrust
        (throttle below one half) are gaps, shaded as coast arcs for a minimum-propellant
        transfer and as shadow arcs for a minimum-time one with an eclipse model.  Never changes
        the backend."""
        from . import plot

        frame = self.trajectory(points_per_revolution=points_per_revolution)
        off = frame["throttle"].to_numpy() < 0.5
        coast = off if self.problem.objective == "propellant" else None
        shadow = off if coast is None and self.problem.eclipse != "none" else None
        return plot.plot_direction(frame["t"].to_numpy(), frame["uT"].to_numpy(),
                                   frame["uN"].to_numpy(), frame["uW"].to_numpy(), ax=ax,
                                   coast=coast, shadow=shadow)


class PropellantTransfer(Transfer):
    """A solved minimum-propellant transfer: the most mass left after a given duration.

    The attributes of a :class:`Transfer` (``unknowns`` holds 8: the six costates, theta and
    the costate of time; ``iterations`` counts the continuation's steps), and ``objective``
    (``"propellant"``), ``thrust_days`` and ``coast_days`` (days thrusting and coasting),
    ``duty_cycle`` (the fraction of the duration thrusting), ``smoothing`` (of the switching
    function the solve ended on), ``minimum_time_days`` and ``minimum_time_propellant_kg`` (the
    minimum-time transfer it was continued from), ``minimum_time_slope_kg_per_day`` (the propellant
    a day of duration saves at the minimum time, where the first coast arc is born).  The
    trajectory's ``thrust_on`` column is 0 on the coast arcs (and ``throttle``, the thrust's
    fraction, with it), ``duty`` the duty cycle of the row's revolution.
    """

    def __init__(self, problem: Problem, report: Dict[str, Any], report_xml: str = "") -> None:
        super().__init__(problem, report, report_xml)
        self.thrust_days = float(report["thrust_days"])
        self.coast_days = float(report["coast_days"])
        self.duty_cycle = float(report["duty_cycle"])
        self.smoothing = float(report["smoothing"])
        self.minimum_time_days = float(report["minimum_time_days"])
        self.minimum_time_propellant_kg = float(report["minimum_time_propellant_kg"])
        self.minimum_time_slope_kg_per_day = float(report["minimum_time_slope_kg_per_day"])

    def __repr__(self) -> str:
        return (f"PropellantTransfer({self.problem.constraint}: {self.duration_days:.3f} days, "
                f"propellant {self.propellant_kg:.3f} kg (minimum time "
                f"{self.minimum_time_days:.3f} days, {self.minimum_time_propellant_kg:.3f} kg), "
                f"thrusting {self.thrust_days:.3f} days, duty cycle {self.duty_cycle:.3f})")

    def _smoothing(self) -> float:
        return self.smoothing

    def _table(self, context: Any) -> Tuple[List[str], List[List[float]], str]:
        return propellant_table(self.problem.definition, context,
                                [float(v) for v in self.unknowns], self.smoothing)

    def verify(self, mode: str = "averaged", points_per_revolution: int = 20,
               resolved_nodes: int = 0) -> Any:
        """Flies this transfer in the osculating dynamics as :meth:`Transfer.verify` does, the
        thrust switched at the roots of the switching function (a continuous throttle when the
        solve kept a smoothing).  Only ``mode="averaged"``: the indirect flight integrates the
        minimum-time costate equations (ValueError)."""
        from . import verify

        verify.modes_for(self.problem.definition, mode)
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


def _write_text(path: str, text: str) -> None:
    with open(path, "w") as stream:
        stream.write(text)
