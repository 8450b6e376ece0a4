"""One point of a sweep, solved in a worker process.

A :class:`Task` is what a worker needs (picklable, for a process pool or a Dask cluster);
:func:`solve_point` turns it into the point's row: from the neighbour's unknowns, the file's
guess, then the search when asked, and a minimum-propellant point from the minimum-time transfer
of its problem.  A point that cannot be solved is a row saying why (:func:`failed_row`).
"""

import copy
import hashlib
import logging
import time
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Sequence, Tuple

from .. import core, log
from ..extension import require
from .parameters import FAILED, PARAMETERS, REFUSED, RESULT_COLUMNS, SOLVED, UNKNOWNS, Row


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


def failed_row(task: Task, code: int, error: str, wall: float = 0.0,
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
    from .. import checks

    try:
        file_definition, file_context = _read_problem(task)
        definition = copy.deepcopy(file_definition)
        for name, value in zip(task.names, task.values):
            PARAMETERS[name].set(definition, value, file_definition)
        context = _copy_context(file_context)
        report = checks.check_problem(definition, context, force=task.force, trajectory=False)
        if report.errors:
            return failed_row(task, REFUSED, checks.summary(report.errors) or "",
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
        return failed_row(task, FAILED, log.explain_failure("; ".join(reasons)),
                          time.perf_counter() - started, evaluations)
    except RuntimeError as exc:
        return failed_row(task, FAILED, str(exc), wall=time.perf_counter() - started)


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
            return failed_row(task, FAILED, log.explain_failure(
                "the minimum-time transfer: " + "; ".join(reasons)),
                time.perf_counter() - started, evaluations)
        fastest = {k: figures[k] for k in ("unknowns", "duration_days", "propellant_kg",
                                           "constraint")}
        if len(_FASTEST) >= 64:
            _FASTEST.clear()
        _FASTEST[key] = fastest
    duration = float(definition.durationDays)
    figures, failure, _ = core.solve_propellant(definition, context, fastest, duration,
                                                task.warm, task.warm_days)
    if figures is None and task.warm is not None:
        # From the minimum-time transfer instead of the neighbour.
        figures, failure, _ = core.solve_propellant(definition, context, fastest, duration)
    wall = time.perf_counter() - started
    if figures is None:
        row = failed_row(task, FAILED, failure, wall, evaluations)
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
