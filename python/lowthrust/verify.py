"""The verification flight: a solved averaged transfer flown in the osculating dynamics.

The solver optimises the orbit-averaged equations.  :func:`fly` integrates the instantaneous
(osculating) equinoctial equations over the solved transfer time, the thrust along the minimum-time
control evaluated at the osculating state and true longitude, with the costates either read from
the averaged solution at the flight's time (``mode="averaged"``, the way an averaged solution is
flown) or integrated with the instantaneous costate equations from the solved initial costates
(``mode="indirect"``).  It compares *mean* elements, the flight's elements averaged over one
revolution, with the averaged solution along the transfer and at the middle of the last
revolution, and reports the osculating elements at arrival against the target.

The figures (:attr:`Verification.figures`, what ``lowthrust verify --json`` writes) hold
``mean_miss``, ``largest_mean_miss``, ``final_osculating_miss`` and ``quadrature_miss``, each with
``a_km``, ``a_relative``, ``e``, ``i_deg`` (and ``raan_deg``/``aop_deg`` where the target fixes
them), flown minus reference; the time, propellant and longitude of the flight beside those of the
averaged solution; the thrust ratio; the flight's steps and wall time.
"""

import math
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from .checks import write_atomically  # noqa: F401  (lowthrust.verify.write_atomically)
from .constants import SECONDS_PER_DAY
from .extension import require

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.axes

MODES = ("averaged", "indirect")

_EQUINOCTIAL = ("a", "ex", "ey", "hx", "hy", "L", "mass")
_MISSES = ("mean_miss", "largest_mean_miss", "final_osculating_miss", "quadrature_miss")


def _keplerian(a: np.ndarray, ex: np.ndarray, ey: np.ndarray, hx: np.ndarray,
               hy: np.ndarray) -> Dict[str, np.ndarray]:
    """a (km), e, i, node and argument of pericenter (deg) of equinoctial arrays (a in m)."""
    raan = np.arctan2(hy, hx)
    return {"a_km": a / 1000.0, "e": np.hypot(ex, ey),
            "i_deg": np.degrees(2.0 * np.arctan(np.hypot(hx, hy))),
            "raan_deg": np.degrees(raan),
            "aop_deg": np.degrees(np.mod(np.arctan2(ey, ex) - raan + math.pi, math.tau)
                                  - math.pi)}


class Verification:
    """One verification flight.

    ``mode`` (``"averaged"`` or ``"indirect"``); ``figures`` (dict of plain values, the misses and
    the figures of the flight); ``trajectory`` (pandas DataFrame, one row per point of the flight:
    ``t`` days, the osculating ``a_km``, ``e``, ``i_deg``, ``raan_deg``, ``aop_deg``, ``L_rad``,
    ``mass_kg``, the equinoctial ``ex``, ``ey``, ``hx``, ``hy``, and the averaged solution at the
    same time with the prefix ``averaged_``); ``means`` (DataFrame: ``t`` days at the middle of each
    revolution, the mean ``a_km``, ``e``, ``i_deg`` of the flight over that revolution and the
    averaged solution's with the prefix ``averaged_``, and ``a_relative_miss``); ``target`` (dict:
    the target's ``a_km``, ``e``, ``i_deg`` and the central body's ``mu``).
    """

    def __init__(self, figures: Dict[str, Any], target: Dict[str, float]) -> None:
        import pandas  # type: ignore[import]  # no type information in Debian's pandas

        rows = np.asarray(figures.pop("trajectory"), dtype=float).reshape(-1, 15)
        means = np.asarray(figures.pop("means"), dtype=float).reshape(-1, 11)
        self.mode: str = figures["mode"]
        self.figures: Dict[str, Any] = figures
        self.target = dict(target)

        columns: Dict[str, np.ndarray] = {"t": rows[:, 0]}
        for prefix, first in (("", 1), ("averaged_", 8)):
            block = {name: rows[:, first + k] for k, name in enumerate(_EQUINOCTIAL)}
            kep = _keplerian(block["a"], block["ex"], block["ey"], block["hx"], block["hy"])
            for name, values in kep.items():
                columns[prefix + name] = values
            columns[prefix + "L_rad"] = block["L"]
            columns[prefix + "mass_kg"] = block["mass"]
            for name in ("ex", "ey", "hx", "hy"):
                columns[prefix + name] = block[name]
        self.trajectory: "pandas.DataFrame" = pandas.DataFrame(columns)
        self.trajectory.attrs["units"] = {"t": "day", "a_km": "km", "i_deg": "deg",
                                          "raan_deg": "deg", "aop_deg": "deg", "L_rad": "rad",
                                          "mass_kg": "kg"}
        self.trajectory.attrs["mode"] = self.mode

        mean = _keplerian(*(means[:, 1 + k] for k in range(5)))
        reference = _keplerian(*(means[:, 6 + k] for k in range(5)))
        self.means: "pandas.DataFrame" = pandas.DataFrame({
            "t": means[:, 0],
            "a_km": mean["a_km"], "e": mean["e"], "i_deg": mean["i_deg"],
            "averaged_a_km": reference["a_km"], "averaged_e": reference["e"],
            "averaged_i_deg": reference["i_deg"],
            "a_relative_miss": (mean["a_km"] - reference["a_km"]) / reference["a_km"]})

    def __repr__(self) -> str:
        m = self.figures["mean_miss"]
        f = self.figures["final_osculating_miss"]
        return (f"Verification({self.mode}: mean miss a {m['a_relative']:.2e} relative, "
                f"e {m['e']:.2e}, i {m['i_deg']:.2e} deg; osculating at arrival a "
                f"{f['a_relative']:.2e}, e {f['e']:.2e}, i {f['i_deg']:.2e} deg)")

    def to_dict(self) -> Dict[str, Any]:
        """The figures as plain Python values (what ``--json`` writes for this flight)."""
        return {key: (dict(value) if isinstance(value, dict) else value)
                for key, value in self.figures.items()}

    def plot(self, ax: Optional[Sequence["matplotlib.axes.Axes"]] = None) -> Any:
        """Draws a, e and i against time: the averaged solution bold, the osculating elements thin
        over it, the target dashed; on 3 or 6 axes ax (see :func:`plot_verification`; a new
        figure when None); returns the axes."""
        return plot_verification([self], axes=ax)


def fly(definition: Any, unknowns: Sequence[float], target: Dict[str, float],
        mode: str = "averaged", points_per_revolution: int = 20,
        resolved_nodes: int = 0, smoothing: float = 0.0) -> Verification:
    """Flies the transfer of ``definition`` with the solved ``unknowns`` (6 costates and theta).

    Eight unknowns (the costate of time last) are a minimum-propellant solution of the smoothing
    ``smoothing`` (0: bang-bang): the averaged reference flies the throttled equations and the
    flight switches the thrust at the roots of the switching function (``throttle_switches`` in
    the figures); only ``mode="averaged"`` flies it.

    ``resolved_nodes`` > 0 steers by, and compares with, the averaged equations taken with that
    many nodes of a trapezoidal rule instead of the solve's 24-node rule (the miss is then the
    averaging error alone).  Raises ValueError for a bad argument and RuntimeError (from the
    library) when the flight fails; KeyboardInterrupt passes through.
    """
    if mode not in MODES:
        raise ValueError(f"mode must be one of {', '.join(MODES)}, got {mode!r}")
    if not (isinstance(points_per_revolution, int) and points_per_revolution >= 0):
        raise ValueError("points_per_revolution must be a non-negative integer, "
                         f"got {points_per_revolution!r}")
    if not (isinstance(resolved_nodes, int) and resolved_nodes >= 0):
        raise ValueError(f"resolved_nodes must be a non-negative integer, got {resolved_nodes!r}")
    values = [float(v) for v in unknowns]
    if len(values) not in (7, 8):
        raise ValueError("the unknowns are 7 numbers (6 costates and theta), or 8 for a "
                         f"minimum-propellant solution, got {len(values)}")
    if not (math.isfinite(smoothing) and smoothing >= 0.0):
        raise ValueError(f"smoothing must be a non-negative number, got {smoothing!r}")
    target = dict(target)
    target.setdefault("mu", float(definition.mu))  # the zoom of the plot: periods about this body
    figures = require().verifyFlight(definition, values, mode, points_per_revolution,
                                     resolved_nodes, 0.0, float(smoothing))
    return Verification(dict(figures), target)


def indirect_refusal(definition: Any) -> Optional[str]:
    """Why the indirect flight (``mode="indirect"``) cannot fly the problem of definition, or
    None when it can: it integrates the minimum-time costate equations with the thrust always on,
    so neither a shadow, nor a minimum-propellant throttle, nor a power that changes with time."""
    if str(definition.objtype.name) == "MIN_PROPELLANT":
        return ("the indirect flight integrates the minimum-time costate equations: a "
                "minimum-propellant transfer flies in mode 'averaged' only")
    if str(definition.eclipse.name) != "none":
        return ("the indirect flight keeps the thrust on and cannot cross the Earth's shadow: "
                f"a transfer with the {definition.eclipse.name} eclipse model flies in mode "
                "'averaged' only")
    spacecraft = definition.spacecraft
    if spacecraft.powered and (str(spacecraft.power.law.name) != "none"
                               or spacecraft.power.degradation != 0):
        return ("the indirect flight's costate equations do not carry the rates of a power that "
                "changes with time (a distance law or degradation): such a transfer flies in mode "
                "'averaged' only")
    return None


def modes_for(definition: Any, mode: Optional[str] = None) -> Tuple[str, ...]:
    """The flights of a verification: ``mode`` (``"averaged"``, ``"indirect"`` or ``"both"``)
    or, when None, every mode that can fly the problem.  Raises ValueError naming why when the
    mode asked for cannot fly it."""
    if mode is None:
        return MODES if indirect_refusal(definition) is None else ("averaged",)
    if mode not in MODES + ("both",):
        raise ValueError(f"mode must be one of {', '.join(MODES)} or both, got {mode!r}")
    modes = MODES if mode == "both" else (mode,)
    reason = indirect_refusal(definition)
    if "indirect" in modes and reason is not None:
        raise ValueError(reason)
    return modes


def target_of(definition: Any) -> Dict[str, float]:
    """The target's a (km), e and i (deg) of a problem definition, and the central body's mu
    (m^3/s^2)."""
    state = definition.statef
    return {"a_km": state.sma / 1000.0, "e": state.eccentricity,
            "i_deg": math.degrees(state.inclination), "mu": float(definition.mu)}


def miss_table(flights: Sequence[Verification]) -> str:
    """The miss table of one or more flights as text, one column per flight."""
    names = [v.mode for v in flights]
    width = max(12, *(len(n) for n in names))
    lines = [f"{'':40}" + "".join(f"{n:>{width}}" for n in names)]

    def row(label: str, values: List[str]) -> None:
        lines.append(f"{label:40}" + "".join(f"{v:>{width}}" for v in values))

    for key, title in (("mean_miss", "mean, middle of the last revolution"),
                       ("largest_mean_miss", "mean, largest along the transfer"),
                       ("final_osculating_miss", "osculating at arrival vs target")):
        lines.append(title)
        row("  a [km]", [f"{v.figures[key]['a_km']:.3f}" for v in flights])
        row("  a relative", [f"{v.figures[key]['a_relative']:.2e}" for v in flights])
        row("  e", [f"{v.figures[key]['e']:.2e}" for v in flights])
        row("  i [deg]", [f"{v.figures[key]['i_deg']:.2e}" for v in flights])
        for angle, label in (("raan_deg", "  node [deg]"),
                             ("aop_deg", "  argument of pericenter [deg]")):
            if angle in flights[0].figures[key]:
                row(label, [f"{v.figures[key][angle]:.2e}" for v in flights])
    first = flights[0].figures
    row("time [days] (flown = solved)", [f"{v.figures['duration_days']:.4f}" for v in flights])
    row("propellant [kg] (flown)", [f"{v.figures['propellant_kg']:.4f}" for v in flights])
    row("propellant [kg] (averaged)", [f"{v.figures['averaged_propellant_kg']:.4f}"
                                       for v in flights])
    row("longitude reached [rad] (flown)", [f"{v.figures['longitude_rad']:.4f}" for v in flights])
    row("longitude [rad] (averaged)", [f"{v.figures['averaged_longitude_rad']:.4f}"
                                       for v in flights])
    row("revolutions", [f"{v.figures['revolutions']:.2f}" for v in flights])
    row("flight steps", [f"{v.figures['steps']}" for v in flights])
    row("flight wall time [s]", [f"{v.figures['flight_wall_s']:.3f}" for v in flights])
    q = first["quadrature_miss"]
    if int(first.get("resolved_nodes", 0)) > 0:
        # Only a resolved rule gives the quadrature error: without one it is the solve against
        # itself, zero.
        lines.append(f"thrust ratio {first['thrust_ratio']:.3e}; quadrature error of the "
                     f"averaged solution at arrival: a {q['a_relative']:.2e} relative, "
                     f"e {q['e']:.2e}, i {q['i_deg']:.2e} deg")
    else:
        lines.append(f"thrust ratio {first['thrust_ratio']:.3e}")
    return "\n".join(lines) + "\n"


def plot_verification(flights: Sequence[Verification], axes: Optional[Sequence[Any]] = None,
                      title: Optional[str] = None, zoom_revolutions: float = 3.0) -> Any:
    """Draws a (km), e and i (deg) against time (days) for each flight: the averaged solution
    bold, the osculating elements thin over it, the target dashed with a marker at arrival.

    On three axes (the whole transfer) or six (rows a, e, i; the whole transfer on the left, the
    last ``zoom_revolutions`` revolutions on the right, where the oscillation of the osculating
    elements about the averaged ones shows); a new figure with six when axes is None.  Returns
    the axes.  Never changes matplotlib's backend."""
    if axes is None:
        import matplotlib.pyplot as plt

        figure, created = plt.subplots(3, 2, figsize=(11, 8), sharex="col",
                                       gridspec_kw={"width_ratios": (3, 2)})
        axes = [created[row][col] for col in range(2) for row in range(3)]
        if title:
            figure.suptitle(title)
    axes = list(axes)
    if len(axes) not in (3, 6):
        raise ValueError(f"plot_verification draws on 3 or 6 axes, got {len(axes)}")
    colours = {"averaged": "tab:blue", "indirect": "tab:orange"}
    first = flights[0]
    frame = first.trajectory
    end = float(frame["t"].iloc[-1]) if len(frame) else 0.0
    # The target's period about the problem's own central body.
    period_days = math.tau * math.sqrt((first.target["a_km"] * 1e3) ** 3 / first.target["mu"]) \
        / SECONDS_PER_DAY if len(frame) else 0.0
    views: List[Tuple[List[Any], Optional[float]]] = [(axes[:3], None)]
    if len(axes) == 6:
        views.append((axes[3:], end - zoom_revolutions * period_days))
    for view, since in views:
        for ax, key, label in zip(view, ("a_km", "e", "i_deg"), ("a [km]", "e", "i [deg]")):
            shown = frame if since is None else frame[frame["t"] >= since]
            ax.plot(shown["t"], shown["averaged_" + key], lw=2.6, color="black",
                    label="averaged solution", zorder=1)
            for v in flights:
                flown = v.trajectory if since is None else v.trajectory[v.trajectory["t"] >= since]
                ax.plot(flown["t"], flown[key], lw=0.5 if since is None else 0.9,
                        color=colours.get(v.mode, "tab:gray"), zorder=2,
                        label=f"osculating, {v.mode} flight")
            ax.axhline(first.target[key], ls="--", lw=1.0, color="tab:red", label="target",
                       zorder=0)
            ax.plot([end], [first.target[key]], marker="o", color="tab:red", zorder=3)
            ax.set_ylabel(label)
            ax.grid(True, lw=0.3)
        view[-1].set_xlabel("time [days]" if since is None else
                            f"time [days], the last {zoom_revolutions:g} revolutions")
    axes[0].legend(loc="lower right", fontsize="small")
    return axes
