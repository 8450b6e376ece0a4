"""Reading and drawing the trajectory files written by the propagation.

A trajectory file is a column text file: a line holding ``%`` alone, a line ``%`` + column titles
(``name[unit]``), a description line ``% format=2 representation=... mu[m^3/s^2]=...
radius[m]=...``, one row of numbers per stored point, an empty line and ``%END``.  The columns are
the time in days, six orbit elements (equinoctial ``a|p ex ey hx hy L``, Keplerian
``sma ecc inc aop raan L`` with angles in degrees, or Cartesian ``X Y Z Vx Vy Vz`` in m and m/s),
the mass, optionally seven costates, the throttle ``|u|``, when a control law was set, the
thrust direction ``uT uN uW psi xi``, with an eclipse model, ``shadow`` (the fraction of the
row's revolution in the Earth's shadow) and, for a minimum-propellant solution, ``throttle`` (the
throttle at the row's point: 0 on a coast arc, 1 thrusting, between them when smoothed; the
steering columns are 0 where it is) and ``duty`` (the fraction of the row's revolution thrusting).

The column titles are read from the header, so files with or without costates or thrust direction
are all understood, and files of the first layout (no description line) as well.  The functions
that draw take an ``ax`` or return a new figure, and never change matplotlib's backend.
"""

import math
import os
import re
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple, Union

import numpy as np

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.axes
    import matplotlib.figure

Path = Union[str, "os.PathLike[str]"]
Columns = Dict[str, np.ndarray]

_TITLE_KEY = re.compile(r"^([^\[\(]+)")


class TrajectoryFileError(Exception):
    """A trajectory file that cannot be read; the message names the file and the problem."""


# Gravitational parameter of the Earth [m^3/s^2]: Cartesian files do not say which body they orbit.
EARTH_MU = 3.986004418e14


class Trajectory:
    """The columns of a trajectory file, by key (``t``, ``ex``, ``mass``, ``psi``, ...).

    The orbit is also available as equinoctial elements whatever the file's format: ``sma`` (m),
    ``ecc``, ``inc`` (rad), ``ex``, ``ey``, ``hx``, ``hy``; for a Cartesian file they are computed
    with the gravitational parameter ``mu`` [m^3/s^2] (the file's own when it says, otherwise the
    one given).  ``radius`` [m] is the central body's radius when the file gives it, else None;
    ``version`` the file's layout version (1 for files without a description line).
    """

    def __init__(self, path: Path, titles: List[str], data: np.ndarray,
                 mu: float = EARTH_MU, description: Optional[Dict[str, str]] = None) -> None:
        description = description or {}
        self.path = path
        self.titles = titles
        self.columns = {key: data[:, n] for n, key in enumerate(titles)}
        self.format = _detect_format(path, titles)
        self.version = int(description.get("format", 1))
        self.mu = float(description.get("mu", mu))
        self.radius: Optional[float] = float(description["radius"]) \
            if "radius" in description else None
        self.elements = _equinoctial_elements(self.format, self.columns, self.mu, self.version)

    def __len__(self) -> int:
        return len(self.columns["t"])

    def __getitem__(self, key: str) -> np.ndarray:
        return self.columns[key]

    def __contains__(self, key: object) -> bool:
        return key in self.columns


def _title_keys(header: str) -> List[str]:
    """Column keys from the title line: the titles without their units ("sma[m]" -> "sma").  A
    title that is only a unit stays as it is (and is then an unknown column)."""
    text = header.lstrip("%").replace("t (MJD)", "t")  # the first layout
    keys = []
    for title in text.split():
        match = _TITLE_KEY.match(title)
        keys.append(match.group(1) if match else title)
    return keys


def _detect_format(path: Path, titles: List[str]) -> str:
    keys = set(titles)
    if {"X", "Y", "Z"} <= keys:
        return "cartesian"
    if {"sma", "ecc", "inc", "aop", "raan"} <= keys:
        return "keplerian"
    if {"ex", "ey", "hx", "hy"} <= keys and ("p" in keys or "a" in keys):
        return "equinoctial"
    raise TrajectoryFileError(f"{path}: unknown column titles: {' '.join(titles)}")


def _elements_from_cartesian(c: Columns, mu: float) -> Columns:
    r = np.vstack((c["X"], c["Y"], c["Z"]))
    v = np.vstack((c["Vx"], c["Vy"], c["Vz"]))
    rn = np.linalg.norm(r, axis=0)
    h = np.cross(r, v, axis=0)
    hn = np.linalg.norm(h, axis=0)
    sma = 1.0 / (2.0 / rn - np.sum(v * v, axis=0) / mu)
    e_vec = np.cross(v, h, axis=0) / mu - r / rn
    inc = np.arccos(np.clip(h[2] / hn, -1.0, 1.0))
    raan = np.arctan2(h[0], -h[1])
    t = np.tan(inc / 2.0)
    hx, hy = t * np.cos(raan), t * np.sin(raan)
    # Components of the eccentricity vector on the equinoctial frame vectors f and g.
    s2 = 1.0 + hx * hx + hy * hy
    alpha2 = hx * hx - hy * hy
    f = np.vstack((1.0 + alpha2, 2.0 * hx * hy, -2.0 * hy)) / s2
    g = np.vstack((2.0 * hx * hy, 1.0 - alpha2, 2.0 * hx)) / s2
    ex, ey = np.sum(e_vec * f, axis=0), np.sum(e_vec * g, axis=0)
    return {"sma": sma, "ecc": np.hypot(ex, ey), "inc": inc, "ex": ex, "ey": ey, "hx": hx,
            "hy": hy}


def _equinoctial_elements(fmt: str, c: Columns, mu: float, version: int = 2) -> Columns:
    if fmt == "equinoctial":
        ex, ey, hx, hy = c["ex"], c["ey"], c["hx"], c["hy"]
        e2 = ex * ex + ey * ey
        # The averaged dynamics store the semi-major axis ("a", titled "p" in the first layout,
        # with costate "lsma"); the osculating ones the semi-latus rectum p (costate "lp").
        if "a" in c:
            sma = c["a"]
        elif version >= 2 or "lp" in c:
            sma = c["p"] / (1.0 - e2)
        else:
            sma = c["p"]
        return {"sma": sma, "ecc": np.sqrt(e2), "inc": 2.0 * np.arctan(np.hypot(hx, hy)),
                "ex": ex, "ey": ey, "hx": hx, "hy": hy}
    if fmt == "keplerian":
        inc, aop, raan = (np.radians(c[k]) for k in ("inc", "aop", "raan"))
        t = np.tan(inc / 2.0)
        return {"sma": c["sma"], "ecc": c["ecc"], "inc": inc,
                "ex": c["ecc"] * np.cos(aop + raan), "ey": c["ecc"] * np.sin(aop + raan),
                "hx": t * np.cos(raan), "hy": t * np.sin(raan)}
    return _elements_from_cartesian(c, mu)


def _description(line: str) -> Dict[str, str]:
    """The key=value pairs of a description line, keys without their unit."""
    pairs = (item.partition("=") for item in line.lstrip("%").split())
    return {key.partition("[")[0]: value for key, sep, value in pairs if sep}


def read_trajectory(path: Path, mu: float = EARTH_MU) -> Trajectory:
    """Reads a trajectory file; raises TrajectoryFileError with a one-line message on failure.
    mu [m^3/s^2] serves to compute the elements of a Cartesian file that does not give its own."""
    try:
        with open(path, encoding="ascii", errors="replace") as stream:
            lines = stream.read().splitlines()
    except OSError as exc:
        raise TrajectoryFileError(f"cannot read trajectory file {path}: {exc.strerror}") from None

    comments = [line for line in lines if line.startswith("%")]
    titled = [line for line in comments if line.strip() not in ("%", "%END")]
    if not titled:
        raise TrajectoryFileError(f"{path} is not a trajectory file: no column titles")
    titles = _title_keys(titled[0])
    description = _description(titled[1]) if len(titled) > 1 else {}

    rows = []
    for number, line in enumerate(lines, start=1):
        if not line.strip() or line.startswith("%"):
            continue
        fields = line.split()
        if len(fields) != len(titles):
            raise TrajectoryFileError(f"{path}, line {number}: {len(fields)} columns, "
                                      f"expected {len(titles)} as in the titles")
        try:
            rows.append([float(f) for f in fields])
        except ValueError:
            raise TrajectoryFileError(f"{path}, line {number}: not a row of numbers") from None
    if not rows:
        raise TrajectoryFileError(f"{path} holds no trajectory points")
    data = np.asarray(rows)
    if not np.all(np.isfinite(data[:, : min(8, data.shape[1])])):
        raise TrajectoryFileError(f"{path}: the time, orbit or mass columns hold NaN or infinity")
    try:
        return Trajectory(path, titles, data, mu, description)
    except ValueError:
        raise TrajectoryFileError(f"{path}: the description line holds a value that is not a "
                                  f"number: {titled[1]}") from None


def orbit_points(sma: float, ex: float, ey: float, hx: float, hy: float,
                 n: int = 181) -> np.ndarray:
    """Positions (3 x n) along one osculating orbit given by equinoctial elements (true longitude
    from 0 to 2 pi).  Same unit as sma."""
    L = np.linspace(0.0, math.tau, n)
    cL, sL = np.cos(L), np.sin(L)
    p = sma * (1.0 - ex * ex - ey * ey)
    r = p / (1.0 + ex * cL + ey * sL)
    alpha2 = hx * hx - hy * hy
    s2 = 1.0 + hx * hx + hy * hy
    # Equinoctial frame vectors f, g expressed in the inertial frame.
    x = r / s2 * (cL * (1.0 + alpha2) + 2.0 * hx * hy * sL)
    y = r / s2 * (sL * (1.0 - alpha2) + 2.0 * hx * hy * cL)
    z = 2.0 * r / s2 * (hx * sL - hy * cL)
    return np.vstack((x, y, z))


def row_spans(t: np.ndarray, rows: np.ndarray) -> List[Tuple[float, float]]:
    """The time spans [t0, t1] of the runs of selected rows (a boolean mask over the rows of t),
    one per run.  A span reaches halfway to the rows on either side (so that a single row has a
    width), and the first and last rows' own times at the ends of the file."""
    inside = np.asarray(rows, dtype=bool)
    spans: List[Tuple[float, float]] = []
    if not inside.any():
        return spans
    padded = np.zeros(len(inside) + 2, dtype=np.int8)
    padded[1:-1] = inside
    edges = np.flatnonzero(np.diff(padded))
    last = len(t) - 1
    for first, end in zip(edges[::2], edges[1::2]):
        final = end - 1
        start = t[first] if first == 0 else 0.5 * (t[first - 1] + t[first])
        stop = t[final] if final == last else 0.5 * (t[final] + t[final + 1])
        spans.append((float(start), float(stop)))
    return spans


def eclipse_seasons(t: np.ndarray, shadow: np.ndarray) -> List[Tuple[float, float]]:
    """The time spans [t0, t1] of the rows whose revolution meets the shadow (shadow > 0), one per
    run of such rows, as :func:`row_spans` gives them."""
    return row_spans(t, np.asarray(shadow) > 0)


def shade_eclipse_seasons(ax: "matplotlib.axes.Axes", spans: List[Tuple[float, float]]) -> None:
    """Shades the spans of :func:`eclipse_seasons` on ax (time on its x axis), behind its curves;
    the first one is labelled ``eclipse season`` for a legend, each has the gid
    ``eclipse-season``."""
    for k, (start, stop) in enumerate(spans):
        ax.axvspan(start, stop, color="0.2", alpha=0.12, lw=0, zorder=0, gid="eclipse-season",
                   label="eclipse season" if k == 0 else "_nolegend_")


def coast_rows(throttle: np.ndarray) -> np.ndarray:
    """The rows on a coast arc of a minimum-propellant trajectory: throttle below one half (0 in
    the bang-bang rows)."""
    return np.asarray(throttle, dtype=float) < 0.5


def shadow_rows(shadow: np.ndarray, magnitude: np.ndarray) -> np.ndarray:
    """The rows of an eclipse trajectory whose point is in the shadow: a revolution that meets the
    shadow (``shadow`` > 0) and the thrust mostly off at the point (``|u|`` below one half; 0 in
    the umbra)."""
    return (np.asarray(shadow, dtype=float) > 0) & (np.asarray(magnitude, dtype=float) < 0.5)


# The thrust-off arcs of the direction panel: gid, legend label, shade.
_OFF_ARCS = {"coast": ("coast-arc", "coast", "tab:blue"),
             "shadow": ("shadow-arc", "in the shadow", "0.15")}


def shade_rows(ax: "matplotlib.axes.Axes", t: np.ndarray, rows: np.ndarray, kind: str) -> int:
    """Shades the time spans (:func:`row_spans`) of the selected rows on ax, behind its curves:
    ``kind`` ``"coast"`` (gid ``coast-arc``, labelled ``coast``) or ``"shadow"`` (gid
    ``shadow-arc``, labelled ``in the shadow``); returns how many spans are shaded."""
    gid, label, color = _OFF_ARCS[kind]
    spans = row_spans(t, rows)
    for k, (start, stop) in enumerate(spans):
        ax.axvspan(start, stop, color=color, alpha=0.25, lw=0, zorder=0.5, gid=gid,
                   label=label if k == 0 else "_nolegend_")
    return len(spans)


def mark_coast_arcs(ax: "matplotlib.axes.Axes", t: np.ndarray, throttle: np.ndarray) -> int:
    """Shades the coast arcs (:func:`coast_rows`) on ax (gid ``coast-arc``, labelled ``coast``
    for a legend); returns how many arcs are shaded."""
    return shade_rows(ax, t, coast_rows(throttle), "coast")


def _gaps(values: np.ndarray, off: Optional[np.ndarray]) -> np.ndarray:
    """values as floats with the rows of off set to NaN: a gap in a line, not a point at 0."""
    out = np.array(values, dtype=float)
    if off is not None:
        out[np.asarray(off, dtype=bool)] = np.nan
    return out


def unwrap_degrees(angle: np.ndarray) -> np.ndarray:
    """angle [deg] made continuous: a jump of more than 180 deg between rows is taken as a wrap
    and undone by whole turns.  NaN rows (gaps) stay NaN and do not break the count."""
    angle = np.asarray(angle, dtype=float)
    out = np.full(angle.shape, np.nan)
    known = np.isfinite(angle)
    if known.any():
        out[known] = np.degrees(np.unwrap(np.radians(angle[known])))
    return out


def _finish_direction_axes(ax: Any, ylabel: str) -> None:
    legend = ax.legend(loc="best", fontsize="small", framealpha=0.9)
    for handle in legend.get_lines():  # the thin lines of many revolutions, legible in the key
        handle.set_linewidth(2.0)
        handle.set_alpha(1.0)
    ax.set_ylabel(ylabel)
    ax.set_xlabel("time [days]")
    ax.grid(alpha=0.3)
    ax.margins(x=0)
    ax.set_title("thrust direction")


def plot_angles(t: np.ndarray, psi: np.ndarray, xi: np.ndarray,
                ax: Optional["matplotlib.axes.Axes"] = None,
                off: Optional[np.ndarray] = None) -> "matplotlib.axes.Axes":
    """Draws the thrust angles against the time t [days] as lines: psi (in plane) unwrapped
    (:func:`unwrap_degrees`, so that it runs on across +-180 deg) and xi (out of plane) [deg], on
    ax (a new figure's axes when None); returns the axes.  The rows of the boolean mask off (no
    thrust) are gaps in the lines."""
    if ax is None:
        import matplotlib.pyplot as plt  # the caller's backend, unchanged

        _, ax = plt.subplots()
    ax.plot(t, unwrap_degrees(_gaps(psi, off)), color="tab:purple", lw=0.8,
            label="in-plane psi (unwrapped)")
    ax.plot(t, _gaps(xi, off), color="tab:brown", lw=0.8, label="out-of-plane xi")
    _finish_direction_axes(ax, "thrust angle [deg]")
    return ax


def plot_direction(t: np.ndarray, uT: np.ndarray, uN: np.ndarray, uW: np.ndarray,
                   ax: Optional["matplotlib.axes.Axes"] = None,
                   coast: Optional[np.ndarray] = None,
                   shadow: Optional[np.ndarray] = None) -> "matplotlib.axes.Axes":
    """Draws the thrust direction against the time t [days] as three lines, its unit vector's
    components along the velocity (uT), normal to it in the orbit plane (uN) and out of the plane
    (uW) [-]: continuous where the angles psi and xi wrap at +-180 deg.  Rows without a direction
    (the three components 0) and the rows of the boolean masks coast and shadow are gaps in the
    lines; the coast and shadow rows' time spans are shaded (:func:`shade_rows`).  Draws on ax (a
    new figure's axes when None) and returns the axes."""
    if ax is None:
        import matplotlib.pyplot as plt  # the caller's backend, unchanged

        _, ax = plt.subplots()
    u = np.vstack((uT, uN, uW)).astype(float)
    norm = np.linalg.norm(u, axis=0)
    off = norm == 0.0
    for mask in (coast, shadow):
        if mask is not None:
            off |= np.asarray(mask, dtype=bool)
    # Unit components: a smoothed or penumbra row's direction is the same as at full thrust.
    u = np.divide(u, norm, out=np.zeros_like(u), where=norm > 0)
    for row, label, color in zip(u, ("along-track uT", "in-plane normal uN",
                                     "out-of-plane uW"),
                                 ("tab:purple", "tab:olive", "tab:brown")):
        ax.plot(t, _gaps(row, off), color=color, lw=0.5, alpha=0.85, label=label)
    if coast is not None:
        shade_rows(ax, t, coast, "coast")
    if shadow is not None:
        shade_rows(ax, t, np.asarray(shadow, dtype=bool) & ~np.asarray(
            coast if coast is not None else np.zeros(len(t), dtype=bool), dtype=bool), "shadow")
    ax.set_ylim(-1.08, 1.08)
    _finish_direction_axes(ax, "thrust direction [-]")
    return ax


def plot_trajectory(trajectory: Trajectory, output: Optional[Path] = None,
                    title: Optional[str] = None, n_orbits: int = 12) -> "matplotlib.figure.Figure":
    """Draws the transfer (elements, mass, thrust direction, radii, osculating orbits) into a new
    figure and returns it; writes it to the image file output (format from its extension) when
    given.  The figure is not registered with pyplot and the backend is left as it is."""
    from matplotlib import cm, colors
    from matplotlib.figure import Figure

    tr = trajectory
    t = tr["t"]
    el = tr.elements
    norm = colors.Normalize(vmin=t[0], vmax=t[-1] if t[-1] > t[0] else t[0] + 1.0)
    cmap = cm.viridis

    fig = Figure(figsize=(15, 8.5), layout="constrained")
    grid = fig.add_gridspec(2, 4, width_ratios=(1, 1, 1, 1.45))
    axes = [fig.add_subplot(grid[r, c]) for r in range(2) for c in range(3)]
    ax_a, ax_e, ax_i, ax_m, ax_ang, ax_r = axes

    def line(ax: Any, y: np.ndarray, ylabel: str, color: str, label: str) -> None:
        ax.plot(t, y, color=color, lw=1.6, label=label)
        ax.set_ylabel(ylabel)
        ax.set_xlabel("time [days]")
        ax.grid(alpha=0.3)
        ax.margins(x=0)

    line(ax_a, el["sma"] / 1e3, "semi-major axis [km]", "tab:blue", "semi-major axis")
    line(ax_e, el["ecc"], "eccentricity [-]", "tab:orange", "eccentricity")
    line(ax_i, np.degrees(el["inc"]), "inclination [deg]", "tab:green", "inclination")
    line(ax_m, tr["mass"], "mass [kg]", "tab:red", "mass")
    ax_a.set_title("semi-major axis")
    ax_e.set_title("eccentricity")
    ax_i.set_title("inclination")
    ax_m.set_title("mass")

    if "shadow" in tr:
        # The eclipse seasons: the revolutions that meet the shadow (the thrust stops there).
        spans = eclipse_seasons(t, tr["shadow"])
        for ax in (ax_a, ax_e, ax_i, ax_m, ax_r):
            shade_eclipse_seasons(ax, spans)

    throttled = "throttle" in tr
    if {"uT", "uN", "uW"} <= tr.columns.keys():
        # Coast rows (minimum propellant) and shadow rows carry no direction (zeros): shaded
        # spans, gaps in the lines.
        coast = coast_rows(tr["throttle"]) if throttled else None
        shadow = shadow_rows(tr["shadow"], tr["|u|"]) \
            if "shadow" in tr and "|u|" in tr else None
        plot_direction(t, tr["uT"], tr["uN"], tr["uW"], ax=ax_ang, coast=coast, shadow=shadow)
    else:
        ax_ang.text(0.5, 0.5, "no thrust direction\nin this file", ha="center", va="center",
                    transform=ax_ang.transAxes)
        ax_ang.set_title("thrust direction")
    ax_r.plot(t, el["sma"] * (1.0 + el["ecc"]) / 1e3, color="tab:cyan", lw=1.6, label="apoapsis")
    ax_r.plot(t, el["sma"] * (1.0 - el["ecc"]) / 1e3, color="tab:olive", lw=1.6,
              label="periapsis")
    ax_r.set_ylabel("radius [km]")
    ax_r.set_xlabel("time [days]")
    ax_r.grid(alpha=0.3)
    ax_r.margins(x=0)
    ax_r.set_title("apoapsis and periapsis radii")

    if throttled and "duty" in tr:
        # Minimum propellant: the duty cycle of each row's revolution beside the mass.
        ax_duty = ax_m.twinx()
        ax_duty.plot(t, tr["duty"], color="0.45", lw=1.0, gid="duty-cycle", label="duty cycle")
        ax_duty.set_ylim(0.0, 1.05)
        ax_duty.set_ylabel("duty cycle [-]")
        ax_duty.margins(x=0)
        handles, labels = ax_m.get_legend_handles_labels()
        more, more_labels = ax_duty.get_legend_handles_labels()
        ax_duty.legend(handles + more, labels + more_labels, loc="best", fontsize="small")
    else:
        ax_m.legend(loc="best", fontsize="small")
    for ax in (ax_a, ax_e, ax_i, ax_r):
        ax.legend(loc="best", fontsize="small")

    ax3 = fig.add_subplot(grid[:, 3], projection="3d")
    scale = 1e6  # thousands of kilometres keep the tick labels short
    # Bound orbits only: a hyperbolic point (possible in a Cartesian file) has no ellipse.
    bound = np.flatnonzero((el["sma"] > 0) & (el["ecc"] < 1))
    picks = bound[np.unique(np.linspace(0, len(bound) - 1, min(n_orbits, len(bound)))
                            .round().astype(int))] if len(bound) else bound
    for k in picks:
        xyz = orbit_points(el["sma"][k], el["ex"][k], el["ey"][k], el["hx"][k],
                           el["hy"][k]) / scale
        label = "start" if k == picks[0] else "end" if k == picks[-1] else "_nolegend_"
        ax3.plot(*xyz, color=cmap(norm(t[k])), lw=0.9 if label == "_nolegend_" else 2.2,
                 label=label)
    extent = float(np.max((el["sma"] * (1.0 + el["ecc"]))[bound])) / scale if len(bound) else 1.0
    ax3.scatter([0], [0], [0], color="tab:blue", s=40, label="central body")
    extent = extent if extent > 0 else 1.0
    for setter in (ax3.set_xlim, ax3.set_ylim, ax3.set_zlim):
        setter(-extent, extent)
    ax3.set_box_aspect((1, 1, 1))
    ax3.set_xlabel("x [1000 km]")
    ax3.set_ylabel("y [1000 km]")
    ax3.set_zlabel("z [1000 km]")
    ax3.set_title("osculating orbits")
    if len(picks):
        ax3.legend(loc="upper left", fontsize="small")
    fig.colorbar(cm.ScalarMappable(norm=norm, cmap=cmap), ax=ax3, shrink=0.7, pad=0.02,
                 label="time [days]", orientation="horizontal")

    duration = t[-1] - t[0]
    used = tr["mass"][0] - tr["mass"][-1]
    heading = title if title is not None else os.path.basename(tr.path)
    fig.suptitle(f"{heading}: {duration:.2f} days, {used:.2f} kg of propellant, "
                 f"a {el['sma'][0] / 1e3:.0f} -> {el['sma'][-1] / 1e3:.0f} km", fontsize="x-large")
    if output is not None:
        fig.savefig(output, dpi=110)
    return fig
