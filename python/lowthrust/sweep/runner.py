"""The front door of a sweep: the grid's chains handed to an engine, the rows as they complete.

:func:`run` is the command line's entry (rows, a results file, resume); :func:`sweep` is
``lowthrust.sweep``, which returns the rows as a pandas DataFrame (:func:`to_frame`).
"""

import os
import sys
from typing import (TYPE_CHECKING, Any, Callable, Dict, List, Mapping, NamedTuple, Optional,
                    Sequence, Tuple, Union)

from .. import core, log
from ..log import one_line
from .engines import run_dask, run_local
from .grid import bind_grid, chains, make_grid, points
from .parameters import (PARAMETERS, RESULT_COLUMNS, SOLVED, UNKNOWNS, Grid, Row, SweepError,
                         epoch_date, nominal_values, show)
from .plan import Plan
from .point import Task, solve_point
from .results import ResultsFile, parse_row

if TYPE_CHECKING:  # pragma: no cover
    import pandas  # type: ignore[import]  # no type information in Debian's pandas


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
                    row = parse_row(names, line)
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

    plan: Plan

    def make_task(index: int, neighbour: Optional[Tuple[float, ...]]) -> Task:
        fastest, start, start_days = plan.propellant_start(index)
        return Task(index, tuple(names), grid_points[index], neighbour if warm else None, text,
                    problem_path, search, force, verbose, fastest,
                    start if warm else None, start_days)

    plan = Plan(grid, chain_list, done, make_task, retry=warm)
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
                run_dask(plan, scheduler, completed, function)
            else:
                run_local(plan, min(jobs or os.cpu_count() or 1, len(chain_list)), completed,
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
