"""The grid of a sweep and its chains.

The grid is the varied parameters' values, each parameter's given as ``"start:stop:count"``,
``"v1,v2"`` or a sequence (:func:`make_grid`, :func:`parse_vary`), then bound to the problem
file's records (:func:`bind_grid`); :func:`chains` cuts its points into the chains that the
engines run (see :mod:`lowthrust.sweep`).
"""

import itertools
import math
import re
from datetime import datetime
from typing import Any, List, Mapping, Sequence, Set, Tuple, Union

from ..constants import SECONDS_PER_DAY
from .parameters import PARAMETERS, Grid, Parameter, SweepError, epoch_days, show

CHAIN_LENGTH = 8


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
            values = [round((float(definition.epoch) + v) * SECONDS_PER_DAY) / SECONDS_PER_DAY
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
    """The chains of the grid as lists of point indices (see :mod:`lowthrust.sweep`).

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
