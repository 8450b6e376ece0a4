"""Standard exports of a solved transfer: the flown trajectory as a CCSDS Orbit Ephemeris Message
and the steering as a CSV table.

:func:`export_oem` flies the transfer in the osculating dynamics (the verification flight, steered
by the averaged solution's costates: the mode that flies every transfer, shadow and
minimum-propellant coasts included) and writes its osculating states as an OEM in KVN form (CCSDS
502.0-B-2): position and velocity in km and km/s about the Earth in EME2000, epochs in UTC.
:func:`export_steering` writes, at the same flight's rows, the thrust (N) and its unit direction in
the radial, transverse, normal (RTN) frame against the UTC time and the elapsed days: the
direction the flight steers by, the thrust read from its mass flow.  Both need the problem's
start date (``<epoch>`` under ``<problem>``).

NOTE: the epochs are the start date plus the elapsed time in days of 86400 s, as the library
dates the Sun; a leap second inside the transfer is not inserted.
"""

from datetime import datetime, timedelta, timezone
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

from .checks import write_atomically
from .constants import SECONDS_PER_DAY
from .errors import InputError
from .extension import require
from .transfer import Transfer

OEM_VERSION = "2.0"
ORIGINATOR = "lowthrust"
CENTER_NAME = "EARTH"
REF_FRAME = "EME2000"
TIME_SYSTEM = "UTC"

# The columns of the steering file, in order.
STEERING_COLUMNS = ("utc", "days", "thrust_n", "u_r", "u_t", "u_n", "in_plane_deg",
                    "out_of_plane_deg")

EPOCH_NEEDED = ("the problem has no <epoch> (the UTC date of the start state under <problem>, "
                "for example <epoch>2000-03-22T00:00:00</epoch>): the epochs of an ephemeris "
                "and a steering file are dates")


def equinoctial_to_cartesian(a: Any, ex: Any, ey: Any, hx: Any, hy: Any, L: Any, mu: float
                             ) -> Tuple[np.ndarray, np.ndarray]:
    """Position (m) and velocity (m/s), arrays of shape (n, 3) in the frame of the elements, of
    equinoctial elements: a (m), ex = e cos(aop + raan), ey = e sin(aop + raan),
    hx = tan(i/2) cos(raan), hy = tan(i/2) sin(raan), L the true longitude (rad); mu (m^3/s^2)."""
    a, ex, ey, hx, hy, L = (np.atleast_1d(np.asarray(v, dtype=float))
                            for v in (a, ex, ey, hx, hy, L))
    p = a * (1.0 - ex * ex - ey * ey)
    cL, sL = np.cos(L), np.sin(L)
    w = 1.0 + ex * cL + ey * sL
    r = p / w
    s2 = 1.0 + hx * hx + hy * hy
    alpha2 = hx * hx - hy * hy
    hxy2 = 2.0 * hx * hy
    # The orbit plane's axes f and g (g = w x f) in the inertial frame, over s2.
    f = np.stack((1.0 + alpha2, hxy2, -2.0 * hy), axis=-1) / s2[:, None]
    g = np.stack((hxy2, 1.0 - alpha2, 2.0 * hx), axis=-1) / s2[:, None]
    position = (r * cL)[:, None] * f + (r * sL)[:, None] * g
    root = np.sqrt(mu / p)
    velocity = (-root * (sL + ey))[:, None] * f + (root * (cL + ex))[:, None] * g
    return position, velocity


def rtn_direction(uT: Any, uN: Any, ex: Any, ey: Any, L: Any) -> np.ndarray:
    """The in-plane part (radial, transverse), shape (n, 2), of a direction given in the library's
    (T, N, W) frame (T along the velocity, W the orbit normal, N = W x T); its normal part is
    uW."""
    uT, uN, ex, ey, L = (np.atleast_1d(np.asarray(v, dtype=float)) for v in (uT, uN, ex, ey, L))
    cL, sL = np.cos(L), np.sin(L)
    # The velocity is (-v R + w S) / q with v = ey cL - ex sL, w = 1 + ex cL + ey sL.
    v = ey * cL - ex * sL
    w = 1.0 + ex * cL + ey * sL
    q = np.hypot(v, w)
    radial = (-v * uT - w * uN) / q
    transverse = (w * uT - v * uN) / q
    return np.stack((radial, transverse), axis=-1)


def utc_epochs(start: datetime, days: Sequence[float]) -> List[str]:
    """ISO dates YYYY-MM-DDThh:mm:ss.sss of start (naive UTC) plus each of days, to the
    millisecond."""
    return [(start + timedelta(milliseconds=round(float(d) * SECONDS_PER_DAY * 1e3)))
            .strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] for d in days]


def _start(transfer: Transfer) -> datetime:
    epoch = transfer.problem.epoch
    if epoch is None:
        where = f"{transfer.problem.path}: " if transfer.problem.path else ""
        raise InputError(where + EPOCH_NEEDED)
    return epoch


def fly(transfer: Transfer, points_per_revolution: int = 20) -> Any:
    """The verification flight that :func:`export_oem` writes: the transfer flown in the
    osculating dynamics steered by its averaged costates (a
    :class:`lowthrust.verify.Verification`).  Raises SolveError when the flight fails."""
    return transfer.verify(mode="averaged", points_per_revolution=points_per_revolution)


def _averaged(transfer: Transfer, flight: Any, points_per_revolution: int) -> Any:
    """flight, or the flight of transfer when None; refuses a flight of the indirect mode."""
    if flight is None:
        return fly(transfer, points_per_revolution)
    if flight.mode != "averaged":
        raise ValueError("the exports are written from the flight steered by the averaged "
                         f"costates, got a flight of mode {flight.mode!r}")
    return flight


def oem_text(transfer: Transfer, flight: Any, *, object_id: str = "UNKNOWN",
             created: Optional[datetime] = None) -> str:
    """The OEM (KVN) of a verification flight of transfer: the header, one metadata block and one
    line "epoch x y z vx vy vz" (km, km/s) per row of the flight.  A row whose epoch, to the
    millisecond, is not after the previous one is left out (an ephemeris' epochs increase).
    created: the CREATION_DATE (default: now, UTC).  Raises InputError when the problem has no
    <epoch>."""
    start = _start(transfer)
    frame = flight.trajectory
    position, velocity = equinoctial_to_cartesian(
        frame["a_km"].to_numpy() * 1e3, frame["ex"].to_numpy(), frame["ey"].to_numpy(),
        frame["hx"].to_numpy(), frame["hy"].to_numpy(), frame["L_rad"].to_numpy(),
        transfer.problem.mu)
    epochs = utc_epochs(start, frame["t"].to_numpy())
    keep = [k for k in range(len(epochs)) if k == 0 or epochs[k] > epochs[k - 1]]
    if created is None:
        created = datetime.now(timezone.utc).replace(tzinfo=None)
    name = str(transfer.problem.definition.spacecraft.name).strip() or "UNKNOWN"
    lines = [f"CCSDS_OEM_VERS = {OEM_VERSION}",
             f"CREATION_DATE = {created.strftime('%Y-%m-%dT%H:%M:%S.%f')[:-3]}",
             f"ORIGINATOR = {ORIGINATOR}",
             "",
             "META_START",
             f"OBJECT_NAME = {name}",
             f"OBJECT_ID = {object_id}",
             f"CENTER_NAME = {CENTER_NAME}",
             f"REF_FRAME = {REF_FRAME}",
             f"TIME_SYSTEM = {TIME_SYSTEM}",
             f"START_TIME = {epochs[keep[0]]}",
             f"STOP_TIME = {epochs[keep[-1]]}",
             "META_STOP",
             "",
             f"COMMENT minimum-{transfer.objective} transfer flown in the osculating dynamics, "
             "steered by the averaged solution's costates"]
    for k in keep:
        x = position[k] / 1e3
        v = velocity[k] / 1e3
        lines.append(f"{epochs[k]} {x[0]:.6f} {x[1]:.6f} {x[2]:.6f} "
                     f"{v[0]:.9f} {v[1]:.9f} {v[2]:.9f}")
    return "\n".join(lines) + "\n"


def export_oem(transfer: Transfer, path: str, *, points_per_revolution: int = 20,
               flight: Any = None, object_id: str = "UNKNOWN") -> Any:
    """Writes the osculating trajectory of transfer, flown in the osculating dynamics, to path as
    a CCSDS OEM in KVN form (see :func:`oem_text`); path appears only once complete.  flight: a
    flight of the transfer to write (mode ``"averaged"``) instead of flying it again with
    points_per_revolution rows per revolution.  Returns the flight.  Raises InputError when the
    problem has no <epoch>, SolveError when the flight fails and OSError when path cannot be
    written."""
    _start(transfer)
    flight = _averaged(transfer, flight, points_per_revolution)
    text = oem_text(transfer, flight, object_id=object_id)
    write_atomically(path, lambda temporary: _write_text(temporary, text))
    return flight


def control_direction(a: Any, ex: Any, ey: Any, hx: Any, hy: Any, L: Any,
                      costates: np.ndarray) -> np.ndarray:
    """The minimum-time thrust direction (uT, uN, uW), shape (n, 3), of the library's control law:
    the primer vector lambda^T G of the Gauss equations (src/dynamics/EquinoctialGauss.h), with
    a in the problem's length unit (mu = 1) and costates (n, 5) of (a, ex, ey, hx, hy) in its
    scaled units, normalised; T along the velocity, W the orbit normal, N = W x T."""
    a, ex, ey, hx, hy, L = (np.atleast_1d(np.asarray(v, dtype=float))
                            for v in (a, ex, ey, hx, hy, L))
    la, lex, ley, lhx, lhy = (np.asarray(costates, dtype=float)[:, k] for k in range(5))
    e2 = ex * ex + ey * ey
    eta = np.sqrt(1.0 - e2)
    r = np.sqrt(a) * eta  # the square root of the semi-latus rectum
    half_s2 = 0.5 * (1.0 + hx * hx + hy * hy)
    cL, sL = np.cos(L), np.sin(L)
    w = 1.0 + ex * cL + ey * sL
    q = np.sqrt(1.0 + 2.0 * (ex * cL + ey * sL) + e2)
    k = hx * sL - hy * cL
    dex2, exy2 = ex * ex - ey * ey, 2.0 * ex * ey
    Nx = exy2 * cL - dex2 * sL + 2.0 * ey + sL
    Ny = exy2 * sL + dex2 * cL + 2.0 * ex + cL
    Ga = 2.0 * a * np.sqrt(a) / eta * q
    B = 2.0 * r / q
    Rw = r / w
    pT = la * Ga + B * (lex * (ex + cL) + ley * (ey + sL))
    pN = Rw / q * (ley * Ny - lex * Nx)
    pW = Rw * (k * (ley * ex - lex * ey) + half_s2 * (lhx * cL + lhy * sL))
    primer = np.stack((pT, pN, pW), axis=-1)
    unit: np.ndarray = primer / np.linalg.norm(primer, axis=1)[:, None]
    return unit


def steering_table(transfer: Transfer, flight: Any) -> "Any":
    """The steering of a verification flight of transfer as a pandas DataFrame, one row per row of
    the flight: ``utc`` (ISO date), ``days`` (since the start), ``thrust_n`` (N), the unit
    direction ``u_r``, ``u_t``, ``u_n`` (radial, transverse, normal; 0 where there is no thrust),
    the in-plane angle ``in_plane_deg`` (from the transverse direction towards the radial one,
    -180 to 180) and the out-of-plane angle ``out_of_plane_deg`` (towards the orbit normal, -90
    to 90).

    The direction is the one the flight steers by: the library's control law at the row's
    osculating elements and true longitude, with the averaged solution's costates at the row's
    time (interpolated in time between the rows of the solution's trajectory table).  The thrust
    is the mean over the step to the next row, read from the flight's own mass flow: the
    thruster's thrust where the step thrusts throughout, 0 where it coasts (in the shadow, on a
    minimum-propellant coast), between where the step crosses a switch; the last row takes the
    step before it.  Raises InputError when the problem has no <epoch>."""
    import pandas  # type: ignore[import]  # no type information in Debian's pandas

    start = _start(transfer)
    problem = transfer.problem
    frame = flight.trajectory
    days = frame["t"].to_numpy()
    solution = transfer.trajectory(points_per_revolution=_table_density(flight),
                                   representation="equinoctial", costates=True)
    costates = np.stack([np.interp(days, solution["t"].to_numpy(), solution[name].to_numpy())
                         for name in ("lsma", "lex", "ley", "lhx", "lhy")], axis=-1)
    length_unit = require().problemUnits(problem.definition)["lengthUnit"]
    ex, ey, L = frame["ex"].to_numpy(), frame["ey"].to_numpy(), frame["L_rad"].to_numpy()
    u = control_direction(frame["a_km"].to_numpy() * 1e3 / length_unit, ex, ey,
                          frame["hx"].to_numpy(), frame["hy"].to_numpy(), L, costates)
    in_plane = rtn_direction(u[:, 0], u[:, 1], ex, ey, L)
    normal = u[:, 2]

    thrust = problem.thrust_n
    mass = frame["mass_kg"].to_numpy()
    if len(days) > 1:
        # The fraction of each step spent thrusting, at the full mass flow F / (g0 Isp).
        flow = thrust / problem.exhaust_velocity * np.diff(days) * SECONDS_PER_DAY
        with np.errstate(divide="ignore", invalid="ignore"):
            fraction = np.where(flow > 0.0, -np.diff(mass) / flow, 0.0)
        fraction = np.append(fraction, fraction[-1])
    else:
        fraction = np.ones(len(days))
    # The flight's mass is integrated to about 1e-10 of its value: a step's fraction to ~1e-7.
    fraction = np.clip(fraction, 0.0, 1.0)
    fraction[fraction < _SNAP] = 0.0
    fraction[fraction > 1.0 - _SNAP] = 1.0
    off = fraction == 0.0
    in_plane[off] = 0.0
    normal = np.where(off, 0.0, normal)
    table = pandas.DataFrame({
        "utc": utc_epochs(start, days), "days": days, "thrust_n": fraction * thrust,
        "u_r": in_plane[:, 0], "u_t": in_plane[:, 1], "u_n": normal,
        "in_plane_deg": np.degrees(np.arctan2(in_plane[:, 0], in_plane[:, 1])),
        "out_of_plane_deg": np.degrees(np.arctan2(normal, np.hypot(in_plane[:, 0],
                                                                   in_plane[:, 1])))})
    table.attrs["units"] = {"days": "day", "thrust_n": "N", "in_plane_deg": "deg",
                            "out_of_plane_deg": "deg"}
    return table


# A step's thrusting fraction this close to 0 or 1 is 0 or 1 (the mass's integration error).
_SNAP = 1e-6


def _table_density(flight: Any) -> int:
    """Rows per revolution of the solution's table that the costates are interpolated from: the
    flight's own density, at least 8 (the costates change over many revolutions)."""
    revolutions = max(float(flight.figures.get("revolutions", 1.0)), 1.0)
    return max(8, int(round(len(flight.trajectory) / revolutions)))


def export_steering(transfer: Transfer, path: str, *, points_per_revolution: int = 20,
                    flight: Any = None) -> Any:
    """Writes :func:`steering_table` of the flight (flown with points_per_revolution rows per
    revolution when None) to path as CSV: a header line with the columns' names and units, then
    one row per line; path appears only once complete.  Returns the table.  Raises InputError
    when the problem has no <epoch>, SolveError when the flight fails and OSError when path
    cannot be written."""
    _start(transfer)
    table = steering_table(transfer, _averaged(transfer, flight, points_per_revolution))
    header = "utc,days,thrust[N],u_r[-],u_t[-],u_n[-],in_plane[deg],out_of_plane[deg]"
    lines = [header]
    for row in table.itertuples(index=False):
        lines.append(f"{row.utc},{row.days:.9f},{row.thrust_n:.6g},{row.u_r:.9f},"
                     f"{row.u_t:.9f},{row.u_n:.9f},{row.in_plane_deg:.6f},"
                     f"{row.out_of_plane_deg:.6f}")
    text = "\n".join(lines) + "\n"
    write_atomically(path, lambda temporary: _write_text(temporary, text))
    return table


def _write_text(path: str, text: str) -> None:
    with open(path, "w") as stream:
        stream.write(text)
