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

The package, by what each module does: :mod:`.parameters` (the parameters, the columns of the rows,
the errors), :mod:`.grid` (the grid and its chains), :mod:`.point` (one point, solved in a worker),
:mod:`.plan` (the chains' progress and warm starts), :mod:`.engines` (the local pool, Dask),
:mod:`.results` (the results file) and :mod:`.runner` (:func:`run`, :func:`sweep`).
"""

from ..constants import EARTH_J2, G0, J2000  # noqa: F401
from .grid import (CHAIN_LENGTH, AfterEpoch, bind_grid, chains, make_grid,  # noqa: F401
                   parse_values, parse_vary, points)
from .parameters import (ECLIPSE_MODELS, FAILED, LOST, PARAMETERS,  # noqa: F401
                         PROPELLANT_COLUMNS, REFUSED, RESULT_COLUMNS, SOLVED, UNKNOWNS, Grid,
                         Parameter, ResultsWriteError, Row, SweepError, epoch_date, epoch_days,
                         nominal_values, show, text_value, value_text)
from .point import Task, solve_point  # noqa: F401
from .results import ResultsFile  # noqa: F401
from .runner import Outcome, run, sweep, to_frame, units  # noqa: F401
