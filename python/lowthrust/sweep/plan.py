"""The chains' progress during a sweep, and the warm start of each point from its chain."""

from typing import Any, Callable, Dict, List, Optional, Set, Tuple

from .grid import points
from .parameters import FAILED, PARAMETERS, SOLVED, UNKNOWNS, Grid, Row
from .point import Task


class Plan:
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
