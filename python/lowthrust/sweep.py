"""Trade studies: one transfer problem solved over a grid of parameters.

>>> import lowthrust as lt
>>> frame = lt.sweep("examples/gto_geo.xml", {"thrust": "0.1:1.0:10", "mass": [1000, 1500]})

The grid is the Cartesian product of the varied parameters' values (:data:`PARAMETERS` gives their
names and units).  Its points are cut into *chains*, the unit of work: the lines of the grid along
the parameter with the most values (ties: the first given), cut into pieces of at most
:data:`CHAIN_LENGTH` points.  Inside a chain the points run outwards from the problem file's own
value, and each starts from the solution of the nearest solved point before it (``neighbour``);
a point that fails from there is solved from the file's guess (``guess``), then, when asked, by the
search for the best transfer (``search``).  The chains depend on the grid and the file alone, and
each point on its chain alone, so the rows are the same, number for number, on any number of
processes or on a Dask cluster.

Engines: a local pool of worker processes (``jobs``; a worker that dies loses the point it was
solving, which becomes a row with that reason, and the sweep goes on), or the workers of a Dask
distributed scheduler (``scheduler="tcp://host:port"``).  Results go, one CSV row per point,
into a file appended and flushed as each point completes (:data:`RESULT_COLUMNS` after the
parameters); ``resume`` skips the points already in it.
"""

import copy
import csv
import hashlib
import importlib
import io
import itertools
import logging
import math
import os
import re
import signal
import sys
import time
import warnings
from datetime import datetime, timedelta, timezone
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterable, List, Mapping, NamedTuple,
                    Optional, Sequence, Set, TextIO, Tuple, Union)

from . import core, log
from .extension import require
from .log import one_line

# The engines' modules are imported when a sweep runs: importing lowthrust stays quick.
if TYPE_CHECKING:  # pragma: no cover
    import concurrent.futures

    import pandas  # type: ignore[import]  # no type information in Debian's pandas

UNKNOWNS = ["costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy",
            "costate_mass", "theta"]
# The objective (MIN_TIME or MIN_PROPELLANT), the days thrusting and coasting (of a minimum-time
# transfer: outside and inside the shadow), the fraction thrusting and the minimum time (days) of
# the point's problem.  A minimum-propellant row's eighth unknown, the costate of time, stays in
# memory (``_costate_time``) for the warm starts of its chain.
PROPELLANT_COLUMNS = ["objective", "thrust_days", "coast_days", "duty_cycle", "minimum_time_days"]
# Columns after the varied parameters.  Units: days, m/s, kg, kg, revolutions, days coasting in
# the shadow and revolutions with an eclipse (0 without an eclipse model), the unknowns in
# the solver's scaled units, the scaled residual norm, residual evaluations (Jacobians included)
# of the solves that ended on a transfer, seconds; start is neighbour, guess or search (empty
# for a failed point).
RESULT_COLUMNS = (["code", "duration_days", "dv", "propellant_kg", "final_mass_kg", "revolutions",
                   "shadow_days", "eclipse_revolutions"]
                  + UNKNOWNS + ["residual_norm", "evaluations", "wall_s", "start", "error"]
                  + PROPELLANT_COLUMNS)
# code: 0 solved, 1 no transfer found, 2 refused by the physical checks, 3 lost (the worker died
# or the task failed).
SOLVED, FAILED, REFUSED, LOST = 0, 1, 2, 3

CHAIN_LENGTH = 8
EARTH_J2 = 1.08262668e-3
G0 = 9.80665  # standard gravity [m/s^2]: Isp [s] -> g0*Isp, as the problem file reader does

Grid = List[Tuple[str, List[float]]]
Row = Dict[str, Any]


class SweepError(ValueError):
    """A grid, a results file or an engine that cannot be used; the message is one line."""


class ResultsWriteError(SweepError):
    """The results file could not be written during the sweep (a full disk...)."""


# ----------------------------------------------------------------------------------------------
# The parameters


def _no_check(value: float) -> Optional[str]:
    return None


def _positive(value: float) -> Optional[str]:
    return None if value > 0 else "must be positive"


class Parameter(NamedTuple):
    """One parameter a sweep can vary: a row of :data:`PARAMETERS`.

    Its values are numbers in the grid, whatever their kind: ``"number"`` (in ``unit``),
    ``"date"`` (days since J2000.0, UTC, as the records hold the epoch; ISO 8601 text in the
    results file) or ``"choice"`` (the index of a name of ``choices``; the name in the results
    file).  ``set`` writes a value into a copy of the problem's definition (the file's own
    definition given beside it), ``get`` reads the file's value (None when it has none), ``check``
    says why a value is out of range (None when it is not).
    """

    unit: str
    what: str
    set: Callable[[Any, float, Any], None]
    get: Callable[[Any], Optional[float]]
    check: Callable[[float], Optional[str]] = _no_check
    kind: str = "number"
    choices: Tuple[str, ...] = ()


ECLIPSE_MODELS = ("none", "cylindrical", "conical")
# The origin of LtProblemDefinition.epoch (UTC days since J2000.0, as core.Problem.epoch reads it).
J2000 = datetime(2000, 1, 1, 12, 0, 0)


def epoch_days(when: datetime) -> float:
    """A date (naive: UTC) as days since J2000.0, to the whole second, so that the results file's
    text of a date reads back as the same number."""
    if when.tzinfo is not None:
        when = when.astimezone(timezone.utc).replace(tzinfo=None)
    return round((when - J2000).total_seconds()) / 86400.0


def epoch_date(days: float) -> datetime:
    """Days since J2000.0 as a naive UTC date, to the whole second."""
    return J2000 + timedelta(seconds=round(days * 86400.0))


def _set_thrust(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.propulsion.Fth = value


def _set_mass(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.mass = value
    definition.state0.setMass(value)


def _set_isp(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.propulsion.g0Isp = value * G0


def _set_j2(definition: Any, value: float, file: Any) -> None:
    definition.cj2 = (float(file.cj2) or EARTH_J2) if value else 0.0


def _set_epoch(definition: Any, value: float, file: Any) -> None:
    definition.epoch = value
    definition.hasEpoch = True


def _set_duration(definition: Any, value: float, file: Any) -> None:
    definition.durationDays = value
    definition.objtype = require().OBJECTIVE_TYPE.MIN_PROPELLANT


def _get_duration(definition: Any) -> Optional[float]:
    return float(definition.durationDays) if core.is_propellant(definition) else None


def _set_eclipse(definition: Any, value: float, file: Any) -> None:
    definition.eclipse = require().EclipseModel.names[ECLIPSE_MODELS[int(value)]]


def _orbit_parameters(orbit: str, what: str) -> Dict[str, Parameter]:
    """The element parameters of the start or the target orbit, in metres and degrees."""
    def element(unit: str, meaning: str, method: str, attribute: str,
                check: Callable[[float], Optional[str]] = _no_check) -> Parameter:
        angle = unit == "deg"

        def set_element(definition: Any, value: float, file: Any) -> None:
            state = definition.state0 if orbit == "start" else definition.statef
            getattr(state, method)(math.radians(value) if angle else value)

        def get_element(definition: Any) -> Optional[float]:
            state = definition.state0 if orbit == "start" else definition.statef
            value = float(getattr(state, attribute))
            return math.degrees(value) if angle else value

        return Parameter(unit, f"{meaning} of the {what}", set_element, get_element, check)

    return {
        f"{orbit}.sma": element("m", "semi-major axis", "setSma", "sma", _positive),
        f"{orbit}.ecc": element("", "eccentricity", "setEccentricity", "eccentricity",
                                lambda v: None if 0 <= v < 1 else "must lie in [0, 1)"),
        f"{orbit}.inc": element("deg", "inclination", "setInclination", "inclination",
                                lambda v: None if 0 <= v <= 180 else
                                "must lie in [0, 180] degrees"),
        f"{orbit}.raan": element("deg", "right ascension of the ascending node",
                                 "setRightAscensionOfAscendingNode",
                                 "rightAscensionOfAscendingNode"),
        f"{orbit}.aop": element("deg", "argument of pericenter", "setArgumentOfPericenter",
                                "argumentOfPericenter"),
    }


# name -> Parameter, in the units of the problem file (metres, degrees, UTC dates).
PARAMETERS: Dict[str, Parameter] = {
    "thrust": Parameter("N", "thrust", _set_thrust,
                        lambda d: float(d.spacecraft.propulsion.Fth), _positive),
    "mass": Parameter("kg", "initial wet mass", _set_mass, lambda d: float(d.spacecraft.mass),
                      _positive),
    "isp": Parameter("s", "specific impulse", _set_isp,
                     lambda d: float(d.spacecraft.propulsion.g0Isp) / G0, _positive),
    "j2": Parameter("0/1", "J2 off (0) or on (1: the file's coefficient, or the Earth's when it "
                    "gives 0)", _set_j2, lambda d: 1.0 if d.cj2 else 0.0,
                    lambda v: None if v in (0.0, 1.0) else "must be 0 (off) or 1 (on)"),
    **_orbit_parameters("start", "start orbit"),
    **_orbit_parameters("target", "target orbit"),
    "epoch": Parameter("UTC", "start date: ISO dates (2000-03-20,2000-06-21T12:00), or days "
                       "after the file's <epoch> (0:365:74)", _set_epoch,
                       lambda d: float(d.epoch) if d.hasEpoch else None, kind="date"),
    "duration": Parameter("day", "duration of the transfer: each point leaves the most mass "
                          "after it (the objective becomes minimum propellant)", _set_duration,
                          _get_duration, _positive),
    "eclipse": Parameter("", f"eclipse model: {', '.join(ECLIPSE_MODELS)}", _set_eclipse,
                         lambda d: float(ECLIPSE_MODELS.index(str(d.eclipse.name))),
                         kind="choice", choices=ECLIPSE_MODELS),
}


def value_text(name: str, value: float) -> str:
    """A parameter's value as the results file writes it: a number in full, a date in ISO 8601
    (2000-03-20T07:35:00), a choice by its name."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        return epoch_date(value).isoformat(timespec="seconds")
    if parameter.kind == "choice":
        return parameter.choices[int(value)]
    return repr(float(value))


def text_value(name: str, text: str) -> float:
    """The results file's text of a parameter back into its value; ValueError when it is not
    one."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        return epoch_days(datetime.fromisoformat(text))
    if parameter.kind == "choice":
        return float(parameter.choices.index(text))
    return float(text)


def show(name: str, value: float, unit: bool = True) -> str:
    """A parameter's value for a message or a legend: 0.35 N (0.35 without the unit),
    2000-03-20, cylindrical."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        when = epoch_date(value)
        return when.isoformat(timespec="seconds") if when.time() != datetime.min.time() \
            else when.date().isoformat()
    if parameter.kind == "choice":
        return parameter.choices[int(value)]
    return f"{value:g}" + (f" {parameter.unit}" if unit and parameter.unit not in ("", "0/1")
                           else "")


# ----------------------------------------------------------------------------------------------
# The grid


class AfterEpoch(float):
    """A date given as days after the problem file's <epoch>: :func:`bind_grid` makes it a date
    once the file is read."""


_ISO_DATE = re.compile(r"\d{4}-\d{2}-\d{2}")


def _number(text: str, what: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise SweepError(f"{what}: '{text.strip()}' is not a number") from None
    if not math.isfinite(value):
        raise SweepError(f"{what}: '{text.strip()}' is not a finite number")
    return value


def _tidy(value: float) -> float:
    """value on 12 significant digits, so that 0.1 + 2*0.1 is written 0.3 (and read back as it)."""
    return float(f"{value:.12g}") if value else 0.0


def _one_value(parameter: Parameter, item: Any, what: str) -> float:
    """One value of a parameter: a number, a date (an ISO 8601 text or a datetime, or a number of
    days after the file's epoch) or the name of a choice."""
    if parameter.kind == "choice":
        name = str(item).strip().lower()
        if name not in parameter.choices:
            raise SweepError(f"{what}: unknown value '{str(item).strip()}': one of "
                             f"{', '.join(parameter.choices)}")
        return float(parameter.choices.index(name))
    if parameter.kind == "date":
        if isinstance(item, datetime):
            return epoch_days(item)
        text = str(item).strip()
        if not _ISO_DATE.match(text):
            try:
                return AfterEpoch(_tidy(_number(text, what)))
            except SweepError:
                raise SweepError(f"{what}: '{text}' is neither a date (ISO 8601 UTC, 2000-03-20 "
                                 f"or 2000-03-20T07:35:00) nor a number of days after the "
                                 f"file's epoch") from None
        try:
            return epoch_days(datetime.fromisoformat(text.replace("Z", "+00:00")))
        except ValueError:
            raise SweepError(f"{what}: '{text}' is not a date: expected ISO 8601 UTC, "
                             f"2000-03-20 or 2000-03-20T07:35:00") from None
    return _tidy(_number(str(item), what))


def parse_values(name: str, given: Union[str, Sequence[Any]]) -> List[float]:
    """The values of one varied parameter: ``"start:stop:count"`` (count values evenly spaced,
    both ends included; numbers, and dates as days after the file's epoch), ``"v1,v2,..."``
    (numbers, ISO dates, names) or a sequence of them.  Raises :class:`SweepError`."""
    parameter = PARAMETERS[name]
    what = f"--vary {name}"
    if isinstance(given, str):
        parts = given.split(":")
        if len(parts) == 3 and parameter.kind != "choice" and not _ISO_DATE.search(given):
            start, stop = _number(parts[0], what), _number(parts[1], what)
            try:
                count = int(parts[2])
            except ValueError:
                raise SweepError(f"{what}: the count of start:stop:count must be a whole number, "
                                 f"got '{parts[2].strip()}'") from None
            if count < 1 or (count == 1 and start != stop):
                raise SweepError(f"{what}: start:stop:count needs a count of at least 2 "
                                 f"(1 when start equals stop), got {count}")
            step = (stop - start) / (count - 1) if count > 1 else 0.0
            values = [_one_value(parameter, _tidy(start + k * step), what)
                      for k in range(count - 1)] + [_one_value(parameter, _tidy(stop), what)]
        elif len(parts) == 1 or _ISO_DATE.search(given) or parameter.kind == "choice":
            values = [_one_value(parameter, p, what) for p in given.split(",")]
        else:
            raise SweepError(f"{what}: expected start:stop:count or a comma-separated list, "
                             f"got '{given}'")
    else:
        values = [_one_value(parameter, v, what) for v in given]
    if not values:
        raise SweepError(f"{what}: no value")
    _check_values(name, values)
    return values


def _check_values(name: str, values: Sequence[float]) -> None:
    """Refuses a value listed twice or out of the parameter's range."""
    parameter = PARAMETERS[name]
    seen: Set[float] = set()
    for v in values:
        if v in seen:
            shown = show(name, v, unit=False)
            raise SweepError(f"--vary {name}: the value {shown} is listed twice")
        seen.add(v)
        bad = parameter.check(v)
        if bad:
            raise SweepError(f"--vary {name}: {name} {bad}, got {show(name, v)}")


def parse_vary(text: str) -> Tuple[str, List[float]]:
    """``"thrust=0.1:1.0:10"`` -> ``("thrust", [0.1, 0.2, ...])``.  Raises :class:`SweepError`."""
    name, sep, given = text.partition("=")
    name = name.strip().lower()
    if not sep:
        raise SweepError(f"--vary expects NAME=VALUES, got '{text}'")
    _check_name(name)
    return name, parse_values(name, given)


def _check_name(name: str) -> None:
    if name not in PARAMETERS:
        raise SweepError(f"unknown parameter '{name}': one of {', '.join(PARAMETERS)}")


def bind_grid(grid: Grid, definition: Any, path: str) -> Grid:
    """The grid against the problem file's records: dates given as days after the file's epoch
    made dates, and the eclipse settings that cannot work refused (a model without a date, a date
    without a model).  Raises :class:`SweepError`."""
    varied = dict(grid)
    result: Grid = []
    for name, values in grid:
        if any(isinstance(v, AfterEpoch) for v in values):
            if not definition.hasEpoch:
                raise SweepError(f"--vary {name}: days after the file's epoch need an <epoch> "
                                 f"under <problem> in {path}; give ISO dates instead "
                                 f"(--vary epoch=2000-03-20,2000-06-21)")
            values = [round((float(definition.epoch) + v) * 86400.0) / 86400.0
                      if isinstance(v, AfterEpoch) else v for v in values]
            _check_values(name, values)
        result.append((name, values))
    models = varied.get("eclipse", [PARAMETERS["eclipse"].get(definition) or 0.0])
    if "epoch" in varied and not any(models):
        raise SweepError(f"--vary epoch: {path} has no eclipse model, so the date changes "
                         f"nothing: add <eclipse model=\"cylindrical\"/> under <dynamics>, or "
                         f"--vary eclipse too")
    if "eclipse" in varied and any(models) and "epoch" not in varied and \
            not definition.hasEpoch:
        raise SweepError(f"--vary eclipse: an eclipse model needs the start date: add "
                         f"<epoch>2000-03-22T00:00:00</epoch> under <problem> in {path}, or "
                         f"--vary epoch with ISO dates")
    return result


def make_grid(grid: Union[Mapping[str, Any], Sequence[Tuple[str, Any]]]) -> Grid:
    """The grid as a list of (name, values): from a mapping or pairs name -> values (a sequence of
    numbers or a string as for ``--vary``).  Raises :class:`SweepError`."""
    pairs = list(grid.items()) if isinstance(grid, Mapping) else list(grid)
    result: Grid = []
    for name, given in pairs:
        key = str(name).strip().lower()
        _check_name(key)
        if any(key == n for n, _ in result):
            raise SweepError(f"the parameter {key} is varied twice")
        result.append((key, parse_values(key, given)))
    if not result:
        raise SweepError("nothing to vary: give at least one parameter and its values")
    return result


def points(grid: Grid) -> List[Tuple[float, ...]]:
    """The grid's points in grid order (the last parameter varies fastest)."""
    return list(itertools.product(*(values for _, values in grid)))


def chains(grid: Grid, nominal: Mapping[str, float]) -> List[List[int]]:
    """The chains of the grid as lists of point indices (see the module's documentation).

    nominal: the problem file's value of each parameter; a chain starts at its point nearest to
    it.  Depends on the grid and nominal alone.
    """
    sizes = [len(values) for _, values in grid]
    axis = sizes.index(max(sizes))
    axis_values = grid[axis][1]
    centre = nominal.get(grid[axis][0], axis_values[0])
    strides = [math.prod(sizes[k + 1:]) for k in range(len(sizes))]
    others = [range(n) if k != axis else range(1) for k, n in enumerate(sizes)]
    by_value = sorted(range(len(axis_values)), key=lambda j: axis_values[j])
    pieces = math.ceil(len(by_value) / CHAIN_LENGTH)
    result = []
    for combination in itertools.product(*others):
        base = sum(i * s for i, s in zip(combination, strides))
        for piece in range(pieces):
            part = by_value[len(by_value) * piece // pieces:len(by_value) * (piece + 1) // pieces]
            part.sort(key=lambda j: (abs(axis_values[j] - centre), axis_values[j]))
            result.append([base + j * strides[axis] for j in part])
    return result


# ----------------------------------------------------------------------------------------------
# One point, in a worker


class Task(NamedTuple):
    """One point to solve: what a worker needs, picklable."""

    point: int  # index of the point in the grid order
    names: Tuple[str, ...]
    values: Tuple[float, ...]
    neighbour: Optional[Tuple[float, ...]]  # unknowns of the nearest solved point of the chain
    problem_text: bytes  # the problem file's content (a cluster's workers may not see the file)
    problem_name: str
    search: bool
    force: bool
    verbose: bool
    # A minimum-propellant point: the minimum-time figures of its problem when already solved,
    # and the unknowns (8) and duration (days) of the nearest solved point of its chain.
    fastest: Optional[Dict[str, Any]] = None
    warm: Optional[Tuple[float, ...]] = None
    warm_days: float = 0.0


_PROBLEMS: Dict[str, Tuple[Any, Any]] = {}
# The minimum-time figures of the minimum-propellant points' problems, by problem file and the
# values of the parameters other than the duration: solved once per process.
_FASTEST: Dict[Tuple[str, Tuple[Tuple[str, float], ...]], Dict[str, Any]] = {}


def _read_problem(task: Task) -> Tuple[Any, Any]:
    """The records of the task's problem file, read once per process and sweep and never changed:
    each point solves an in-memory copy of them (the records' C++ copies); a (Dask) worker that
    serves several sweeps keeps the records of each file."""
    key = hashlib.sha1(task.problem_text).hexdigest()
    if key not in _PROBLEMS:
        with log.quiet():
            # The file's bytes as sent: the reader decodes them by the XML declaration.
            definition, context = require().readXmlText(task.problem_text, task.problem_name)
        if len(_PROBLEMS) >= 8:
            _PROBLEMS.clear()
        _PROBLEMS[key] = (definition, context)
    return _PROBLEMS[key]


def nominal_values(definition: Any) -> Dict[str, float]:
    """The problem records' value of every parameter they give, in the units of PARAMETERS."""
    result = {}
    for name, parameter in PARAMETERS.items():
        value = parameter.get(definition)
        if value is not None:
            result[name] = value
    return result


def _failed_row(task: Task, code: int, error: str, wall: float = 0.0,
                evaluations: Optional[int] = None) -> Row:
    row: Row = dict(zip(task.names, task.values))
    row.update({c: None for c in RESULT_COLUMNS})
    row.update(code=code, wall_s=wall, start="", evaluations=evaluations,
               error=" ".join(error.split()))
    return row


def solve_point(task: Task) -> Row:
    """Solves one point of a sweep and returns its row (see RESULT_COLUMNS).  Never raises for a
    point that cannot be solved: the row says why.  With task.verbose the row's ``_monitor``
    holds the library's messages (the Newton monitor among them)."""
    started = time.perf_counter()
    if not task.verbose:
        with log.quiet():
            return _solve(task, started)
    records: List[str] = []
    handler = _ListHandler(records)
    # The worker's console would print the lines too: they go to the parent with the row only.
    saved = log.logger.handlers[:], log.logger.propagate
    log.logger.handlers[:] = [handler]
    log.logger.propagate = False
    try:
        with log.log_level(logging.DEBUG):
            row = _solve(task, started)
    finally:
        log.logger.handlers[:], log.logger.propagate = saved
    row["_monitor"] = records
    return row


def _solve(task: Task, started: float) -> Row:
    from . import checks

    try:
        file_definition, file_context = _read_problem(task)
        definition = copy.deepcopy(file_definition)
        for name, value in zip(task.names, task.values):
            PARAMETERS[name].set(definition, value, file_definition)
        context = _copy_context(file_context)
        report = checks.check_problem(definition, context, force=task.force, trajectory=False)
        if report.errors:
            return _failed_row(task, REFUSED, checks.summary(report.errors) or "",
                               wall=time.perf_counter() - started)
        if task.verbose:
            context.verbose = max(context.verbose, 2)
        starts: List[Tuple[str, Sequence[float]]] = []
        if task.neighbour is not None:
            starts.append(("neighbour", task.neighbour))
        if core.has_guess(file_context):
            starts.append(("guess", list(file_context.initguess)[:6]
                           + [file_context.initguess_duration]))
        if core.is_propellant(definition):
            # The neighbour's unknowns are a minimum-propellant transfer's: not a start here.
            return _solve_propellant(task, definition, context,
                                     [s for s in starts if s[0] != "neighbour"], started)
        figures, kind, evaluations, reasons = core.solve_from_starts(definition, context, starts,
                                                                     task.search)
        if figures is not None:
            return _solved_row(task, figures, kind, evaluations, time.perf_counter() - started)
        if not starts and not task.search:
            reasons.append("no start: the file gives no guess (--search finds one)")
        return _failed_row(task, FAILED, "; ".join(reasons), time.perf_counter() - started,
                           evaluations)
    except RuntimeError as exc:
        return _failed_row(task, FAILED, str(exc), wall=time.perf_counter() - started)


def _fastest_key(task: Task) -> Tuple[str, Tuple[Tuple[str, float], ...]]:
    return (hashlib.sha1(task.problem_text).hexdigest(),
            tuple((n, v) for n, v in zip(task.names, task.values) if n != "duration"))


def _solve_propellant(task: Task, definition: Any, context: Any,
                      starts: List[Tuple[str, Sequence[float]]], started: float) -> Row:
    """A minimum-propellant point: the minimum-time transfer of its problem (handed by its chain,
    solved before in this process, or solved now from the file's guess or by the search), then
    the continuation to the duration, warm-started from the chain's nearest solved point."""
    key = _fastest_key(task)
    fastest = task.fastest or _FASTEST.get(key)
    evaluations = 0
    if fastest is None:
        figures, _, evaluations, reasons = core.solve_from_starts(definition, context, starts,
                                                                  task.search)
        if figures is None:
            if not starts and not task.search:
                reasons.append("no start: the file gives no guess (--search finds one)")
            return _failed_row(task, FAILED, "the minimum-time transfer: " + "; ".join(reasons),
                               time.perf_counter() - started, evaluations)
        fastest = {k: figures[k] for k in ("unknowns", "duration_days", "propellant_kg",
                                           "constraint")}
        if len(_FASTEST) >= 64:
            _FASTEST.clear()
        _FASTEST[key] = fastest
    duration = float(definition.durationDays)
    figures, failure = core.solve_propellant(definition, context, fastest, duration,
                                             task.warm, task.warm_days)
    if figures is None and task.warm is not None:
        # From the minimum-time transfer instead of the neighbour.
        figures, failure = core.solve_propellant(definition, context, fastest, duration)
    wall = time.perf_counter() - started
    if figures is None:
        row = _failed_row(task, FAILED, failure, wall, evaluations)
        row.update(objective="MIN_PROPELLANT",
                   minimum_time_days=float(fastest["duration_days"]), _fastest=fastest)
        return row
    evaluations += figures["convergence"]["residual_evaluations"]
    row = _solved_row(task, figures, "neighbour" if task.warm is not None else "minimum time",
                      evaluations, wall)
    row.update(thrust_days=figures["thrust_days"], coast_days=figures["coast_days"],
               duty_cycle=figures["duty_cycle"], minimum_time_days=figures["minimum_time_days"],
               _costate_time=figures["unknowns"][7], _fastest=fastest)
    return row


class _ListHandler(logging.Handler):
    def __init__(self, records: List[str]) -> None:
        super().__init__(logging.DEBUG)
        self.records = records

    def emit(self, record: logging.LogRecord) -> None:
        self.records.append(record.getMessage())


def _copy_context(context: Any) -> Any:
    result = core.copy_context(context)
    result.outputFilename = ""
    result.reportFilename = ""
    result.initGuessMultiStart = False  # the sweep's own fallbacks replace random restarts
    return result


def _solved_row(task: Task, figures: Mapping[str, Any], start: str, evaluations: int,
                wall: float) -> Row:
    row: Row = dict(zip(task.names, task.values))
    row.update(code=SOLVED, duration_days=figures["duration_days"], dv=figures["dv_m_s"],
               propellant_kg=figures["propellant_kg"], final_mass_kg=figures["final_mass_kg"],
               revolutions=figures["revolutions"],
               # Without an eclipse model the thrust never stops: no time in the shadow.
               shadow_days=figures.get("shadow_days", 0.0),
               eclipse_revolutions=figures.get("eclipse_revolutions", 0),
               objective=figures.get("objective", "MIN_TIME"))
    duration, shadow = float(figures["duration_days"]), float(figures.get("shadow_days", 0.0))
    row.update(thrust_days=duration - shadow, coast_days=shadow,
               duty_cycle=(duration - shadow) / duration, minimum_time_days=duration)
    row.update(zip(UNKNOWNS, figures["unknowns"]))
    row.update(residual_norm=figures["convergence"]["residual_norm"], evaluations=evaluations,
               wall_s=wall, start=start, error="")
    return row


def _ignore_sigint() -> None:
    """Worker initializer: Ctrl-C reaches the whole process group; the parent alone handles it."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)


# ----------------------------------------------------------------------------------------------
# The results file


def _csv_text(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value)  # shortest text that reads back as the same number
    return str(value)


class ResultsFile:
    """The CSV file of a sweep: one row per point, appended and flushed as each completes."""

    def __init__(self, path: str, names: Sequence[str]) -> None:
        self.path = path
        self.header = list(names) + RESULT_COLUMNS
        self.names = list(names)
        self._stream: Optional[TextIO] = None
        self._fresh = False

    def read(self) -> List[Dict[str, str]]:
        """The rows already in the file (a last line cut by a crash is dropped from the file)."""
        try:
            with open(self.path, newline="") as stream:
                text = stream.read()
        except FileNotFoundError:
            return []
        except OSError as exc:
            raise SweepError(f"cannot read the results file {self.path}: {exc.strerror}") from None
        if not text:
            return []
        if not text.endswith("\n"):  # the last row was being written when the sweep died
            text = text[:text.rfind("\n") + 1]
            self._rewrite_text(text)
        reader = csv.reader(text.splitlines())
        header = next(reader, None)
        if header != self.header and header and header[:len(self.names)] == self.names:
            raise SweepError(f"the results file {self.path} has the columns of another version "
                             f"of lowthrust: --overwrite replaces it")
        if header != self.header:
            found = ", ".join(header[:header.index("code")] if header and "code" in header
                              else header or [])
            raise SweepError(f"the results file {self.path} holds another sweep (parameters: "
                             f"{found or 'none'}; this one varies {', '.join(self.names)})")
        rows = []
        for line in reader:
            if len(line) != len(self.header):
                raise SweepError(f"the results file {self.path} has a row of {len(line)} fields "
                                 f"instead of {len(self.header)}")
            rows.append(dict(zip(self.header, line)))
        return rows

    def _rewrite_text(self, text: str) -> None:
        partial = f"{self.path}.partial"
        try:
            with open(partial, "w", newline="") as stream:
                stream.write(text)
            os.replace(partial, self.path)
        except OSError as exc:
            raise SweepError(f"cannot write the results file {self.path}: {exc.strerror}") \
                from None

    def rewrite(self, rows: Iterable[Mapping[str, str]]) -> None:
        """Replaces the file's rows (the header stays)."""
        lines = [self.header] + [[r[c] for c in self.header] for r in rows]
        self._rewrite_text("".join(_csv_line(line) for line in lines))

    def open(self, fresh: bool) -> None:
        """Prepares the file for appending (fresh: replacing it).  Nothing is written before the
        first row, so that a sweep that ends before (an engine it cannot reach) leaves no file
        behind, or the file as it was."""
        self._fresh = fresh

    def _start(self) -> TextIO:
        try:
            exists = not self._fresh and os.path.exists(self.path) and \
                os.path.getsize(self.path) > 0
            stream = open(self.path, "a" if exists else "w", newline="")
            if not exists:
                stream.write(_csv_line(self.header))
                stream.flush()
        except OSError as exc:
            raise ResultsWriteError(f"cannot write the results file {self.path}: "
                                    f"{exc.strerror}") from None
        return stream

    def append(self, row: Row) -> None:
        if self._stream is None:
            self._stream = self._start()
        try:
            self._stream.write(_csv_line([value_text(c, row[c]) if c in self.names
                                          else _csv_text(row.get(c)) for c in self.header]))
            self._stream.flush()
        except OSError as exc:
            raise ResultsWriteError(f"cannot write the results file {self.path}: "
                                    f"{exc.strerror}; the rows before are in it") from None

    def close(self) -> None:
        if self._stream is not None:
            self._stream.close()
            self._stream = None


def _csv_line(fields: Sequence[str]) -> str:
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="\n").writerow(fields)
    return buffer.getvalue()


def _parse_row(names: Sequence[str], text: Mapping[str, str]) -> Row:
    """A row read from the file, with the types of a row just solved."""
    row: Row = {}
    for column in names:
        row[column] = text_value(column, text[column])
    for column in RESULT_COLUMNS:
        value = text[column]
        if column in ("start", "error", "objective"):
            row[column] = value
        elif column in ("code", "evaluations", "eclipse_revolutions"):
            row[column] = int(value) if value else None
        else:
            row[column] = float(value) if value else None
    return row


# ----------------------------------------------------------------------------------------------
# The sweep: chains handed to an engine


class _Progress:
    def __init__(self, total: int, done: int, show: bool) -> None:
        self.bar: Any = None
        if show:
            try:
                from tqdm import tqdm  # type: ignore[import]  # no type information
            except ImportError:  # pragma: no cover  (Debian's python3-tqdm is a dependency)
                return
            self.bar = tqdm(total=total, initial=done, file=sys.stderr, unit="point",
                            dynamic_ncols=True, leave=True)

    def update(self, lines: Sequence[str]) -> None:
        if self.bar is not None:
            for line in lines:
                self.bar.write(line, file=sys.stdout)
            self.bar.update(1)
        else:
            for line in lines:
                print(line)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


class _Plan:
    """The chains' progress: which point of which chain runs next, and with which neighbour.

    A point that finds no transfer is tried once more when a later point of its chain is solved,
    from there (retry: the warm starts are on): the failed row is held back until then, so that
    no point has two rows.  The order inside a chain stays fixed, so the rows do not depend on
    the engine.
    """

    def __init__(self, grid: Grid, chain_list: List[List[int]], done: Dict[int, Row],
                 make_task: Callable[[int, Optional[Tuple[float, ...]]], Task],
                 retry: bool = True) -> None:
        self.grid = grid
        self.points = points(grid)
        self.rows = done
        self.make_task = make_task
        self.axis = [len(v) for _, v in grid].index(max(len(v) for _, v in grid))
        self.todo = [[i for i in chain if i not in done] for chain in chain_list]
        self.chain_of = {i: k for k, chain in enumerate(chain_list) for i in chain}
        self.chains = [list(chain) for chain in chain_list]  # a retried point moves in its chain
        self.busy: Set[int] = set()
        self.retry = retry
        self.held: Dict[int, Row] = {}  # failed rows that a later solved point may retry
        self.retried: Set[int] = set()
        self.first: Dict[int, Row] = {}  # the first row of a point being retried

    def remaining(self) -> int:
        return sum(len(t) for t in self.todo)

    def neighbour(self, index: int) -> Optional[Tuple[float, ...]]:
        """The start of a point from the solved points before it in its chain: the nearest one's
        unknowns, carried on along the secant through the next solved point beyond it when there
        is one (a first-order predictor); None when none is solved."""
        chain = self.chains[self.chain_of[index]]
        value = self.points[index][self.axis]
        solved = [(self.points[o][self.axis], tuple(float(self.rows[o][c]) for c in UNKNOWNS))
                  for o in chain[:chain.index(index)]
                  if o in self.rows and self.rows[o]["code"] == SOLVED]
        if not solved:
            return None
        v1, u1 = min(reversed(solved), key=lambda s: abs(s[0] - value))
        beyond = [s for s in solved if (s[0] - v1) * (value - v1) < 0]
        if not beyond or PARAMETERS[self.grid[self.axis][0]].kind == "choice":
            return u1
        v2, u2 = min(beyond, key=lambda s: abs(s[0] - v1))
        step = (value - v1) / (v1 - v2)
        return tuple(a + step * (a - b) for a, b in zip(u1, u2))

    def propellant_start(self, index: int) -> Tuple[Optional[Dict[str, Any]],
                                                    Optional[Tuple[float, ...]], float]:
        """A minimum-propellant point's start from the points before it in its chain with the
        same values of the other parameters: the minimum-time figures one of them solved, and
        the unknowns (8) and duration of the nearest solved one (None, 0 when there is none)."""
        if "duration" not in [n for n, _ in self.grid]:
            return None, None, 0.0
        at = [n for n, _ in self.grid].index("duration")
        point = self.points[index]
        chain = self.chains[self.chain_of[index]]
        same = [o for o in chain[:chain.index(index)] if o in self.rows and
                all(a == b for k, (a, b) in enumerate(zip(self.points[o], point)) if k != at)]
        fastest = next((self.rows[o]["_fastest"] for o in same if "_fastest" in self.rows[o]),
                       None)
        solved = [o for o in same if self.rows[o]["code"] == SOLVED and
                  self.rows[o].get("_costate_time") is not None]
        if not solved:
            return fastest, None, 0.0
        nearest = min(reversed(solved), key=lambda o: abs(self.points[o][at] - point[at]))
        row = self.rows[nearest]
        return (fastest, tuple([float(row[c]) for c in UNKNOWNS] + [row["_costate_time"]]),
                float(row["duration_days"]))

    def ready(self, limit: int) -> List[Task]:
        """Up to limit tasks: the next point of every idle chain, in chain order."""
        tasks: List[Task] = []
        for k, todo in enumerate(self.todo):
            if len(tasks) >= limit:
                break
            if todo and k not in self.busy:
                self.busy.add(k)
                tasks.append(self.make_task(todo[0], self.neighbour(todo[0])))
        return tasks

    def complete(self, index: int, row: Row) -> List[Row]:
        """Records the row of a point; returns the rows final now (in the order to write them):
        this one, unless it is held for a retry, and the held rows of a chain that ends."""
        k = self.chain_of[index]
        self.busy.discard(k)
        self.todo[k].remove(index)
        first = self.first.pop(index, None)
        if first is not None:  # a retry: the row counts both tries
            row["evaluations"] = (row["evaluations"] or 0) + (first["evaluations"] or 0)
            row["wall_s"] = (row["wall_s"] or 0.0) + (first["wall_s"] or 0.0)
            if row["code"] != SOLVED:
                row["error"] = f"{first['error']}; retried after a later point: {row['error']}"
        self.rows[index] = row
        final = [row]
        if row["code"] == FAILED and self.retry and index not in self.retried:
            self.held[index] = row
            final = []
        elif row["code"] == SOLVED:
            # The held points of the chain run next, from this one: it is nearer to them, or on
            # their other side.
            chain = self.chains[k]
            for failed in [i for i in chain if i in self.held]:
                self.first[failed] = self.held.pop(failed)
                self.retried.add(failed)
                chain.remove(failed)
                chain.insert(chain.index(index) + 1, failed)
                self.todo[k].insert(0, failed)
        if not self.todo[k]:
            final += [self.held.pop(i) for i in self.chains[k] if i in self.held]
        return final


def _lost(task: Task, reason: str) -> Row:
    return _failed_row(task, LOST, reason)


def _run_local(plan: _Plan, jobs: int, on_row: Callable[[Row], None],
               task_function: Callable[[Task], Row]) -> None:
    """Runs the plan on a pool of jobs worker processes; a point whose worker dies is a lost row."""
    import concurrent.futures
    import multiprocessing
    from concurrent.futures.process import BrokenProcessPool

    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload(["lowthrust"])

    def new_pool(workers: int) -> "concurrent.futures.ProcessPoolExecutor":
        return concurrent.futures.ProcessPoolExecutor(workers, mp_context=context,
                                                      initializer=_ignore_sigint)

    pool = new_pool(jobs)
    in_flight: "Dict[concurrent.futures.Future, Task]" = {}
    try:
        while plan.remaining():
            for task in plan.ready(jobs - len(in_flight)):
                in_flight[pool.submit(task_function, task)] = task
            done, _ = concurrent.futures.wait(in_flight,
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            suspects = []
            for future in done:
                task = in_flight.pop(future)
                try:
                    row = future.result()
                except BrokenProcessPool:
                    suspects.append(task)
                    continue
                except Exception as exc:  # a fault of the task itself: that point only
                    row = _lost(task, f"the worker failed: {one_line(exc)}")
                for final in plan.complete(task.point, row):
                    on_row(final)
            if suspects:
                # A worker died and took the pool with it: every point it held is suspect. Each
                # runs again alone; the one that kills its worker again is lost.
                suspects += list(in_flight.values())
                in_flight.clear()
                pool.shutdown(wait=False)
                for task in sorted(suspects, key=lambda t: t.point):
                    alone = new_pool(1)
                    try:
                        row = alone.submit(task_function, task).result()
                    except BrokenProcessPool:
                        row = _lost(task, "the worker process died while solving this point")
                    except Exception as exc:
                        row = _lost(task, f"the worker failed: {one_line(exc)}")
                    finally:
                        alone.shutdown(wait=True)
                    for final in plan.complete(task.point, row):
                        on_row(final)
                pool = new_pool(jobs)
    except KeyboardInterrupt:
        # Keep what the running points finish within a moment, then stop the workers.
        done, _ = concurrent.futures.wait(in_flight, timeout=1.0)
        for future in done:
            task = in_flight[future]
            if future.exception() is None:
                # A failed row held for its retry is dropped: --resume runs that point again.
                for final in plan.complete(task.point, future.result()):
                    on_row(final)
        _stop(pool, in_flight)
        raise
    except BaseException:
        _stop(pool, in_flight)
        raise
    pool.shutdown(wait=True)


def _stop(pool: "concurrent.futures.ProcessPoolExecutor",
          in_flight: "Iterable[concurrent.futures.Future]") -> None:
    """Stops the pool now: no queued task starts, the running ones are ended with their worker."""
    workers = list(dict(getattr(pool, "_processes", None) or {}).values())
    for future in in_flight:
        future.cancel()
    pool.shutdown(wait=False)
    for process in workers:
        if process.is_alive():
            process.terminate()
    for process in workers:
        process.join(1.0)


def _run_dask(plan: _Plan, address: str, on_row: Callable[[Row], None],
              task_function: Callable[[Task], Row]) -> None:
    """Runs the plan on the workers of a Dask distributed scheduler."""
    for name in ("distributed", "distributed.client", "distributed.worker"):
        logging.getLogger(name).setLevel(logging.ERROR)
    try:
        # Imported by name: Debian's Dask is written for newer interpreters than the type check's.
        distributed = importlib.import_module("distributed")
        Client, as_completed = distributed.Client, distributed.as_completed
        KilledWorker = importlib.import_module("distributed.scheduler").KilledWorker
    except ImportError as exc:
        raise SweepError(f"--scheduler needs Dask distributed (python3-distributed): {exc}") \
            from None
    try:
        with warnings.catch_warnings():  # Debian's tornado and distributed disagree on versions
            warnings.simplefilter("ignore", DeprecationWarning)
            client = Client(address, timeout=10, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as exc:
        raise SweepError(f"cannot reach the Dask scheduler {address}: {one_line(exc)}") from None
    futures: Dict[Any, Task] = {}
    try:
        running = as_completed(loop=client.loop)

        def submit() -> None:
            for task in plan.ready(len(plan.todo)):
                future = client.submit(task_function, task, pure=False,
                                       key=f"lowthrust-sweep-{os.getpid()}-{task.point}-"
                                           f"{time.monotonic_ns()}")
                futures[future] = task
                running.add(future)

        submit()
        for future in running:
            task = futures.pop(future)
            try:
                row = future.result()
            except KilledWorker:
                row = _lost(task, "the Dask worker died while solving this point")
            except Exception as exc:
                row = _lost(task, f"the Dask task failed: {one_line(exc)}")
            for final in plan.complete(task.point, row):
                on_row(final)
            submit()
    finally:
        if futures:
            client.cancel(list(futures))
        client.close()


class Outcome(NamedTuple):
    """What :func:`run` did: every row of the grid (grid order, None for a point not run) and how
    many points it ran now."""

    names: List[str]
    rows: List[Optional[Row]]
    ran: int
    skipped: int


def run(problem_path: str, grid: Grid, *, jobs: Optional[int] = None,
        scheduler: Optional[str] = None, search: bool = False, out: Optional[str] = None,
        resume: bool = False, retry_failed: bool = False, overwrite: bool = False,
        force: bool = False, verbose: bool = False, progress: bool = False, warm: bool = True,
        on_row: Optional[Callable[[Row], None]] = None,
        task_function: Optional[Callable[[Task], Row]] = None) -> Outcome:
    """Runs the sweep of the problem file over grid (see :func:`sweep`); the command line's entry.

    warm=False starts every point from the file's guess (cold starts, to measure what the warm
    starts save).  Raises :class:`SweepError` for an unusable results file or engine,
    KeyboardInterrupt on Ctrl-C after every completed row was written.
    """
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 0):
        raise SweepError(f"jobs must be a number of processes, 0 or more (0: one per core), "
                         f"got {jobs!r}")
    try:
        with open(problem_path, "rb") as stream:
            text = stream.read()
    except OSError as exc:
        raise SweepError(f"cannot read problem file {problem_path}: {exc.strerror}") from None
    try:
        # Every point passes the physical checks on its own values: the file's are not checked.
        with log.quiet():
            problem = core.read(problem_path, lenient=True, physical=False)
    except core.InputError as exc:
        raise SweepError(str(exc)) from None
    definition, context = problem.definition, problem.context
    grid = bind_grid(grid, definition, problem_path)
    names = [name for name, _ in grid]
    grid_points = points(grid)
    chain_list = chains(grid, nominal_values(definition))
    index_of = {p: i for i, p in enumerate(grid_points)}

    results = ResultsFile(out, names) if out else None
    done: Dict[int, Row] = {}
    if results is not None:
        if not resume and not overwrite and os.path.exists(out or "") and \
                os.path.getsize(out or "") > 0:
            raise SweepError(f"the results file {out} exists: --resume continues its sweep, "
                             f"--overwrite replaces it")
        if resume:
            kept = []
            for line in results.read():
                try:
                    row = _parse_row(names, line)
                except ValueError as exc:
                    raise SweepError(f"the results file {out} holds a value that cannot be read "
                                     f"({one_line(exc)}): --overwrite replaces it") from None
                key = tuple(row[n] for n in names)
                index = index_of.get(key)
                if retry_failed and index is not None and row["code"] != SOLVED:
                    continue
                kept.append(line)
                if index is not None and index not in done:
                    done[index] = row
            if retry_failed:
                results.rewrite(kept)
        results.open(fresh=not resume)
    skipped = len(done)

    search = search or not core.has_guess(context)

    plan: _Plan

    def make_task(index: int, neighbour: Optional[Tuple[float, ...]]) -> Task:
        fastest, start, start_days = plan.propellant_start(index)
        return Task(index, tuple(names), grid_points[index], neighbour if warm else None, text,
                    problem_path, search, force, verbose, fastest,
                    start if warm else None, start_days)

    plan = _Plan(grid, chain_list, done, make_task, retry=warm)
    bar = _Progress(len(grid_points), skipped, progress)

    def completed(row: Row) -> None:
        monitor = row.pop("_monitor", [])
        if monitor:
            point = ", ".join(f"{n}={show(n, row[n], unit=False)}" for n in names)
            monitor = [f"lowthrust: point {point} ({row['start'] or 'failed'}):"] + monitor
        if results is not None:
            results.append(row)
        bar.update(monitor)
        if on_row is not None:
            on_row(row)

    function = task_function or solve_point
    try:
        if plan.remaining():
            if scheduler:
                _run_dask(plan, scheduler, completed, function)
            else:
                _run_local(plan, min(jobs or os.cpu_count() or 1, len(chain_list)), completed,
                           function)
    finally:
        bar.close()
        if results is not None:
            results.close()
    rows: List[Optional[Row]] = [plan.rows.get(i) for i in range(len(grid_points))]
    return Outcome(names, rows, len(grid_points) - skipped - plan.remaining(), skipped)


def to_frame(outcome: Outcome) -> "pandas.DataFrame":
    """The rows of outcome in grid order as a DataFrame (parameters, then RESULT_COLUMNS)."""
    import pandas

    columns = outcome.names + RESULT_COLUMNS
    frame = pandas.DataFrame([{c: r.get(c) for c in columns} for r in outcome.rows if r],
                             columns=columns)
    for column in columns:
        kind = PARAMETERS[column].kind if column in outcome.names else ""
        if kind == "date":  # naive UTC dates
            frame[column] = pandas.to_datetime([epoch_date(v) for v in frame[column]])
        elif kind == "choice":
            frame[column] = [PARAMETERS[column].choices[int(v)] for v in frame[column]]
        elif column in ("start", "error", "objective"):
            frame[column] = frame[column].fillna("").astype(str)
        elif column == "code":
            frame[column] = frame[column].astype("int64")
        elif column in ("evaluations", "eclipse_revolutions"):  # may be missing (None)
            frame[column] = frame[column].astype("Int64")
        else:
            frame[column] = frame[column].astype(float)
    frame.attrs["units"] = units(outcome.names)
    return frame


def units(names: Sequence[str]) -> Dict[str, str]:
    """Column -> unit of a sweep's table."""
    result = {n: PARAMETERS[n].unit for n in names}
    result.update(duration_days="day", dv="m/s", propellant_kg="kg", final_mass_kg="kg",
                  revolutions="", shadow_days="day", eclipse_revolutions="", residual_norm="",
                  evaluations="", wall_s="s", objective="", thrust_days="day",
                  coast_days="day", duty_cycle="", minimum_time_days="day")
    result.update({u: "scaled" for u in UNKNOWNS})
    return result


def sweep(problem: Any, grid: Union[Mapping[str, Any], Sequence[Tuple[str, Any]]], *,
          jobs: Optional[int] = None, scheduler: Optional[str] = None, search: bool = False,
          out: Optional[str] = None, resume: bool = False, retry_failed: bool = False,
          overwrite: bool = False, force: bool = False,
          progress: bool = False) -> "pandas.DataFrame":
    """Solves problem over the grid and returns one row per point as a pandas DataFrame.

    problem: a :class:`lowthrust.Problem` loaded from a file, or the path of a problem file (the
    sweep reads the file: changes made to a Problem's records in memory are not seen).
    grid: parameter name -> values, a sequence of numbers or a string ``"start:stop:count"`` or
    ``"v1,v2"``; names and units in :data:`PARAMETERS` (``thrust`` N, ``mass`` kg, ``isp`` s,
    ``j2`` 0/1, ``target.sma``/``start.sma`` m, ``*.ecc``, ``*.inc``/``*.raan``/``*.aop`` deg,
    ``epoch`` UTC dates: ISO texts or datetimes, or numbers of days after the file's epoch,
    ``eclipse`` ``none``/``cylindrical``/``conical``).
    jobs: worker processes (None or 0: one per core); scheduler: the address of a Dask
    distributed scheduler to run on instead.  search: solve the points that fail from the
    neighbour and the file's guess by the search for the best transfer.  out: a CSV file written
    as the points complete; resume: skip the points already in it (a failed point counts as done
    unless retry_failed); an existing file is refused unless resume or overwrite.  force: solve
    what the physical checks find only implausible.  progress: a progress bar on standard error.

    The frame's columns are the parameters, then ``code`` (0 solved, 1 no transfer found,
    2 refused by the physical checks, 3 lost), ``duration_days``, ``dv`` (m/s),
    ``propellant_kg``, ``final_mass_kg``, ``revolutions``, ``shadow_days`` and
    ``eclipse_revolutions`` (with an eclipse model), the 7 unknowns, ``residual_norm``,
    ``evaluations``, ``wall_s``, ``start`` and ``error``; ``frame.attrs["units"]`` gives the units.
    An ``epoch`` column holds dates (naive UTC), an ``eclipse`` column the models' names.
    Rows are in grid order (the last parameter varies fastest).  A failed point is a row with its
    reason, never an exception; Raises :class:`SweepError` (a ValueError) for a bad grid or
    results file, KeyboardInterrupt on Ctrl-C (the rows already written stay in ``out``).
    """
    path = problem if isinstance(problem, (str, os.PathLike)) else getattr(problem, "path", None)
    if not path:
        raise SweepError("the problem must come from a file (lowthrust.load(path)) or be a path")
    outcome = run(os.fspath(path), make_grid(grid), jobs=jobs, scheduler=scheduler,
                  search=search, out=os.fspath(out) if out is not None else None,
                  resume=resume, retry_failed=retry_failed, overwrite=overwrite, force=force,
                  progress=progress)
    return to_frame(outcome)
