"""The runs of the records that every front door shares: a solve from a guess, the search, a
propagation, the solve from a list of starts, the minimum-propellant continuation and the
trajectory table of its solution.

They take the extension module's records and return figures or a failure's reason; none raises
for a transfer that is not found.  Every solve goes through :func:`solve_guess` and every search
through :func:`search_transfer`, which refuse a transfer of negative length the same way.
"""

import json
import math
from typing import Any, Dict, List, Mapping, NamedTuple, Optional, Sequence, Tuple

from .extension import require

# The trajectory's representations by name: their codes in OrbitRepresentation.
REPRESENTATIONS = {"keplerian": 1, "cartesian": 2, "equinoctial": 8}


class Solved(NamedTuple):
    """One solve from a guess: the report's figures of the transfer (None when there is none),
    why there is none on one line (the Newton code said), the last Newton code and the residual
    evaluations spent."""

    figures: Optional[Dict[str, Any]]
    reason: str
    newton: int
    evaluations: int
    report_xml: str = ""  # the library's XML report of the same figures


def _backwards(figures: Dict[str, Any]) -> Optional[str]:
    """Why a zero of the shooting function is no transfer: a negative length is the transfer
    flown backwards in time (the mass grows), never a solution to report."""
    x = figures["unknowns"]
    if x[6] > 0 and figures["duration_days"] > 0:
        return None
    return (f"the solver converged to a transfer of negative length (theta={x[6]:.6g}, "
            f"{figures['duration_days']:.3f} days), which is not a physical solution; try "
            f"another initial guess")


def solve_guess(definition: Any, context: Any, verbose: bool = False) -> Solved:
    """Solves the problem from the context's guess, writing the files the context names.
    Raises RuntimeError for a problem the library refuses, KeyboardInterrupt when stopped."""
    code, failure, text, newton, spent, xml = require().solveTransfer(definition, context, verbose)
    if code == 0:
        figures: Dict[str, Any] = json.loads(text)
        backwards = _backwards(figures)
        if backwards is None:
            return Solved(figures, "", int(newton), int(spent), str(xml))
        return Solved(None, backwards, int(newton), int(spent))
    reason = failure or "no solution found"
    said = f"(last Newton solver code {newton})"
    return Solved(None, reason if said in reason else f"{reason} {said}", int(newton),
                  int(spent))


def search_options(jobs: int = 0, starts: Optional[int] = None,
                   time_limit: Optional[float] = None, seed: Optional[int] = None) -> Any:
    """The search's options (``SearchOptions``): worker threads (0: one per core), start budget,
    wall time budget in seconds (0: none), seed of the starts; None keeps the default.  Raises
    ValueError for a value out of range."""
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 0:
        raise ValueError(f"jobs must be 0 (one per core) or more, got {jobs!r}")
    if starts is not None and starts < 1:
        raise ValueError(f"starts must be at least 1, got {starts}")
    if time_limit is not None and not (math.isfinite(time_limit) and time_limit >= 0):
        raise ValueError(f"the time limit must be 0 (none) or a positive number of seconds, "
                         f"got {time_limit:g}")
    if seed is not None and seed < 0:
        raise ValueError(f"the seed must be 0 or more, got {seed}")
    options = require().SearchOptions()
    options.jobs = jobs
    if starts is not None:
        options.starts = starts
    if time_limit is not None:
        options.timeLimit = time_limit
    if seed is not None:
        options.seed = seed
    return options


def propagate_guess(definition: Any, context: Any, verbose: bool = False) -> int:
    """Propagates the context's guess into the trajectory file it names; the library's result
    (positive on success).  Raises RuntimeError for a problem the library refuses."""
    return int(require().propagate(definition, context, verbose, None))


def coast(definition: Any, days: float, osculating: bool = False, path: str = "",
          row_days: float = 0.0) -> Tuple[bool, str]:
    """Flies the start orbit for days with the thrust off under the problem's forces (averaged,
    or the osculating flight), writing the trajectory file to path when given and the coast
    completed; (completed, why not).  Raises RuntimeError for a problem the library refuses."""
    ok, failure, _, _, _ = require().coast(definition, float(days), bool(osculating),
                                           float(row_days), str(path))
    return bool(ok), str(failure)


def has_guess(context: Any) -> bool:
    """True when the context gives a guess to solve from (costates and a transfer length)."""
    return bool(require().hasGuess(context))


def _search_failure(report: Any, code: int) -> str:
    """Why a search returned no transfer, on one line."""
    if report.extremals:
        why = f": {report.failure}" if report.failure else f" (last Newton solver code {code})"
        return (f"the search found {len(report.extremals)} distinct extremals in "
                f"{report.startsRun} starts but the solve of the shortest failed{why}")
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


def search_transfer(definition: Any, context: Any, options: Any, verbose: bool = False
                    ) -> Tuple[Optional[Dict[str, Any]], Any, str, int, str]:
    """The search for the best transfer, as every front door runs it (the command line's solve
    and verify, :func:`optimize`, the sweeps): ``(figures, report, failure, newton_code,
    report_xml)``, the XML report of the same figures last.

    ``figures`` are the report's figures of the transfer found (the keys of a solve's, see
    ``searchTransfer``, and ``search``: :func:`search_summary`), None when none was found (or
    only one of negative length), with ``failure`` saying why on one line and the last Newton
    code.  Writes the context's files when it names any.  Raises KeyboardInterrupt when stopped
    and RuntimeError for a problem the library refuses.
    """
    result, report, text, newton, xml = require().searchTransfer(definition, context, verbose,
                                                                 options)
    if report.interrupted:
        raise KeyboardInterrupt
    if result != 0:
        return None, report, _search_failure(report, int(newton)), int(newton), ""
    figures: Dict[str, Any] = json.loads(text)
    if _backwards(figures) is not None:
        return (None, report, "the search ended on a transfer of negative length, which is not "
                "a physical solution", int(newton), "")
    figures["search"] = search_summary(report)
    return figures, report, "", int(newton), str(xml)


def solve_from_starts(definition: Any, context: Any, starts: Sequence[Tuple[str, Sequence[float]]],
                      search: bool) -> Tuple[Optional[Dict[str, Any]], str, int, List[str]]:
    """Solves from each start in turn (a kind's name and 7 unknowns) until one gives a transfer,
    then, with ``search``, by a search on one thread: ``(figures, kind, evaluations, reasons)``,
    the evaluations of every start tried (the failed ones and the search included) and why each
    failed start failed.  The context's guess is overwritten."""
    evaluations = 0
    reasons: List[str] = []
    for kind, guess in starts:
        context.setInitialGuess([float(v) for v in guess])
        solved = solve_guess(definition, context)
        evaluations += solved.evaluations
        if solved.figures is not None:
            return solved.figures, kind, evaluations, reasons
        reasons.append(f"from the {kind}: {solved.reason}")
    if search:
        figures, report, failure, _, _ = search_transfer(definition, context,
                                                         search_options(jobs=1))
        evaluations += report.evaluations
        if figures is not None:
            return figures, "search", evaluations, reasons
        reasons.append(f"from the search: {failure}")
    return None, "", evaluations, reasons


def solve_propellant(definition: Any, context: Any, fastest: Mapping[str, Any],
                     duration_days: float, warm: Optional[Sequence[float]] = None,
                     warm_days: float = 0.0, verbose: bool = False, jacobian: Any = None
                     ) -> Tuple[Optional[Dict[str, Any]], str, str]:
    """The minimum-propellant transfer of duration_days continued from the minimum-time
    transfer's figures ``fastest`` (warm: the 8 unknowns of a minimum-propellant transfer of
    warm_days to start from instead): ``(figures, failure, report_xml)``, the figures of the
    library's report (the keys of a minimum-time solve's where they apply: ``duration_days``,
    ``dv_m_s``, ``propellant_kg``, ``final_mass_kg``, ``revolutions``, ``final_orbit``,
    ``unknowns``: 8, the costate of time last, ``convergence``; and ``objective``
    ``"MIN_PROPELLANT"``, ``thrust_days``, ``coast_days``, ``duty_cycle``, ``smoothing``,
    ``minimum_time_days``, ``minimum_time_propellant_kg``) and its XML, or None with why on one
    line.  jacobian: the Newton solves' ``JacobianMethod`` (None: forward differences).  Raises
    RuntimeError for a problem the library refuses."""
    result = require().solvePropellant(
        definition, [float(v) for v in fastest["unknowns"]],
        float(fastest["duration_days"]), float(duration_days),
        None if warm is None else [float(v) for v in warm], float(warm_days), verbose,
        float(fastest["propellant_kg"]), jacobian)
    if result["outcome"] != "solved":
        return None, str(result["failure"]) or f"no transfer ({result['outcome']})", ""
    figures: Dict[str, Any] = json.loads(result["report_json"])
    figures["constraint"] = fastest.get("constraint", figures["constraint"])
    return figures, "", str(result["report_xml"])


def propellant_table(definition: Any, context: Any, unknowns: Sequence[float], smoothing: float
                     ) -> Tuple[List[str], List[List[float]], str]:
    """A minimum-propellant solution's trajectory table: (titles, rows, description) in the
    context's format."""
    titles, rows, description = require().propellantTrajectoryTable(
        definition, context, [float(v) for v in unknowns], float(smoothing))
    return list(titles), rows, description


def write_trajectory(definition: Any, context: Any, unknowns: Sequence[float], smoothing: float,
                     path: str) -> None:
    """Writes the trajectory file of a solution (7 unknowns: minimum time; 8: minimum propellant
    flown with ``smoothing``) to path in the context's layout: the file a solve writes, by the
    library's writer.  Raises RuntimeError when it cannot."""
    require().writeTrajectory(definition, context, [float(v) for v in unknowns],
                              float(smoothing), str(path))


def split_title(title: str) -> Tuple[str, str]:
    """"sma[m]" -> ("sma", "m"); the throttle "|u|" is named "throttle", and a minimum-propellant
    trajectory's switch "throttle[-]" (1 thrusting, 0 coasting) "thrust_on"."""
    if title == "throttle[-]":
        return "thrust_on", "-"
    name, _, unit = title.partition("[")
    name = "throttle" if name == "|u|" else name
    return name, unit.rstrip("]")
