"""Trade plots of a sweep's results file: transfer time and propellant against the varied
parameters, failed points marked.

One varied parameter: both figures against it.  Two: a family of curves against the parameter
with more values (ties: the first), one curve per value of the other.  A start date (``epoch``)
is drawn on a date axis; when the points have eclipses, a third figure gives the time coasting in
the shadow.  A sweep of the duration (minimum propellant) draws the time-propellant trade curve,
propellant and time thrusting against the duration, the minimum time marked.  The functions never
change matplotlib's backend.
"""

import csv
import os
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple, Union

import numpy as np

from .sweep import (PARAMETERS, PROPELLANT_COLUMNS, RESULT_COLUMNS, SOLVED, epoch_date, show,
                    text_value)

if TYPE_CHECKING:  # pragma: no cover
    import matplotlib.figure

Path = Union[str, "os.PathLike[str]"]

_FIGURES = (("duration_days", "transfer time [days]"), ("propellant_kg", "propellant [kg]"),
            ("shadow_days", "time coasting in the shadow [days]"))
_TRADE_FIGURES = (("propellant_kg", "propellant [kg]"), ("thrust_days", "time thrusting [days]"))
# The result columns of the files written before the minimum-propellant columns, and before the
# eclipse columns: still drawn.
_BEFORE_PROPELLANT = [c for c in RESULT_COLUMNS if c not in PROPELLANT_COLUMNS]
_EARLIER_COLUMNS = [c for c in _BEFORE_PROPELLANT
                    if c not in ("shadow_days", "eclipse_revolutions")]
_MAX_LEGEND = 8  # curves named in a legend; more get a colour bar


class ResultsFileError(Exception):
    """A file that is not a sweep's results; the message names the file and the problem."""


def read_results(path: Path) -> Tuple[List[str], Dict[str, np.ndarray]]:
    """The varied parameters of a results file and its numeric columns (NaN where empty)."""
    name = os.fspath(path)
    try:
        with open(name, newline="") as stream:
            lines = list(csv.reader(stream))
    except OSError as exc:
        raise ResultsFileError(f"cannot read the results file {name}: {exc.strerror}") from None
    except (csv.Error, UnicodeDecodeError) as exc:
        raise ResultsFileError(f"{name} is not a sweep's results file ({exc})") from None
    header = lines[0] if lines else []
    names = header[:header.index("code")] if "code" in header else []
    layouts = (RESULT_COLUMNS, _BEFORE_PROPELLANT, _EARLIER_COLUMNS)
    if not names or header[len(names):] not in layouts or \
            any(n not in PARAMETERS for n in names):
        raise ResultsFileError(f"{name} is not a sweep's results file (its first line should be "
                               f"the varied parameters, then {', '.join(RESULT_COLUMNS[:3])}...)")
    rows = [line for line in lines[1:] if len(line) == len(header)]
    if not rows:
        raise ResultsFileError(f"the results file {name} holds no row")
    columns: Dict[str, np.ndarray] = {}
    for k, column in enumerate(header):
        if column in ("start", "error", "objective"):
            continue
        # A parameter's value as the sweep holds it (a date in days since J2000.0, a choice's
        # index); a result as a number.

        def value(text: str, column: str = column) -> float:
            return text_value(column, text) if column in names else float(text)

        try:
            columns[column] = np.array([value(r[k]) if r[k] else np.nan for r in rows])
        except ValueError:
            raise ResultsFileError(f"{name}: the column {column} holds a value that is not a "
                                   f"number") from None
    return names, columns


def label(name: str) -> str:
    """Axis label of a parameter: its name and unit."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        return f"start date ({name}, {parameter.unit})"
    return f"{name} [{parameter.unit}]" if parameter.unit else name


def plot_sweep(path: Path, output: Optional[Path] = None,
               title: Optional[str] = None) -> "matplotlib.figure.Figure":
    """Draws the trade plot of the results file at path; saves it to output when given and
    returns the figure.  Raises ResultsFileError for a file that cannot be drawn, ValueError for
    an unknown image format."""
    from matplotlib.figure import Figure

    names, columns = read_results(path)
    if len(names) > 2:
        raise ResultsFileError(f"{os.fspath(path)} varies {len(names)} parameters "
                               f"({', '.join(names)}): the trade plot draws one or two")
    sizes = [len(np.unique(columns[n])) for n in names]
    x_name = names[sizes.index(max(sizes))]
    family = [n for n in names if n != x_name]
    solved = columns["code"] == SOLVED
    shadow = columns.get("shadow_days")
    shown = _FIGURES if shadow is not None and np.any(shadow[solved] > 0) else _FIGURES[:2]
    if x_name == "duration":
        shown = _TRADE_FIGURES
    figure = Figure(figsize=(5.5 * len(shown), 4.5), layout="constrained")
    axes = figure.subplots(1, len(shown))
    for ax, (column, ylabel) in zip(axes, shown):
        _draw(figure, ax, columns, x_name, family[0] if family else None, column, solved)
        if x_name == "duration":
            _mark_minimum_time(ax, columns)
        ax.set_xlabel(label(x_name))
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        if PARAMETERS[x_name].kind == "date":
            import matplotlib.dates

            locator = matplotlib.dates.AutoDateLocator(maxticks=8)
            ax.xaxis.set_major_locator(locator)
            ax.xaxis.set_major_formatter(matplotlib.dates.ConciseDateFormatter(locator))
    failed = int(np.count_nonzero(~solved))
    figure.suptitle(title or f"{os.path.basename(os.fspath(path))}: {len(solved)} points"
                    + (f", {failed} failed" if failed else ""))
    if output is not None:
        figure.savefig(output, dpi=100)
    return figure


def _mark_minimum_time(ax: Any, columns: Dict[str, np.ndarray]) -> None:
    """The minimum time of a duration sweep (of its first problem when they differ): a dashed
    line, the shortest transfer there is, with the minimum-time point where the curve starts."""
    known = columns["minimum_time_days"][np.isfinite(columns["minimum_time_days"])]
    if not known.size:
        return
    ax.axvline(known[0], color="0.35", ls="--", lw=1.0,
               label=f"minimum time {known[0]:.1f} days")
    ax.legend(fontsize=8)


def _draw(figure: Any, ax: Any, columns: Dict[str, np.ndarray], x_name: str,
          family: Optional[str], column: str, solved: np.ndarray) -> None:
    import matplotlib

    x = columns[x_name]
    if PARAMETERS[x_name].kind == "date":
        x = np.array([np.datetime64(epoch_date(v), "s") for v in x])
    groups: List[Any] = [None] if family is None else list(np.unique(columns[family]))
    cmap = matplotlib.colormaps["viridis"]
    norm = matplotlib.colors.Normalize(min(groups), max(groups)) if family else None
    colours = ["C0" if norm is None else cmap(0.85 * norm(v)) for v in groups]
    for value, colour in zip(groups, colours):
        # A failed point breaks its curve: no line is drawn across it.
        mine = np.ones_like(solved) if family is None else columns[family] == value
        order = np.argsort(x[mine], kind="stable")
        y = np.where(solved, columns[column], np.nan)
        name = None if family is None else f"{family} = {show(family, value)}"
        ax.plot(x[mine][order], y[mine][order], "o-", ms=3.5, lw=1.3,
                color=colour, label=name)
    if not solved.all():
        # Failed points have no value: a cross at their abscissa along the bottom of the axes.
        ax.plot(x[~solved], np.full(np.count_nonzero(~solved), 0.03), "x", color="red", ms=7,
                mew=2, transform=ax.get_xaxis_transform(), clip_on=False,
                label=f"failed ({np.count_nonzero(~solved)})")
    if family is not None and len(groups) > _MAX_LEGEND:
        bar = figure.colorbar(matplotlib.cm.ScalarMappable(norm=norm, cmap=cmap), ax=ax)
        bar.set_label(label(family))
        failed = [h for h, t in zip(*ax.get_legend_handles_labels()) if t.startswith("failed")]
        if failed:
            ax.legend(handles=failed, fontsize=8)
    elif family is not None or not solved.all():
        ax.legend(fontsize=8)
