"""Minimum-time low-thrust orbit transfers in orbit-averaged equinoctial elements.

The numerical work is done by the extension module ``_main``; every name it defines (``readXml``,
``solve``, ``propagate``, the problem records, ``State`` and the enumerations) is re-exported here,
so ``lowthrust.solve`` is ``lowthrust._main.solve``.  The library's messages go to the standard
:mod:`logging` logger ``"lowthrust"``, which prints them on the console by default (see
``lowthrust.log``); ``lowthrust.quiet()`` silences them for a block of code and
``lowthrust.set_log_level(level)`` chooses how much is said.  The Pythonic layer
(``lowthrust.load``, ``lowthrust.optimize``, ``Problem``, ``Transfer``, ``InputError``,
``SolveError``) lives in ``lowthrust.api``, ``lowthrust.sweep(problem, grid)`` (trade studies
over grids of parameters) in the module of the same name.  The command line lives in
``lowthrust.cli`` (run it as ``python3 -m lowthrust``) and the trajectory figure in
``lowthrust.plot``.
"""

from types import ModuleType
from typing import Any, Optional

__version__ = "0.1.0"

_main: Optional[ModuleType]
try:
    from . import _main
except ImportError as _exc:  # the pure-Python tools (plotting a trajectory file) still work
    _main = None
    _main_import_error = _exc
else:
    from ._main import *  # noqa: F401,F403

from . import log  # noqa: E402,F401  (forwards the library's messages to logging)
from .log import quiet, set_log_level  # noqa: E402,F401
from .api import (InputError, Problem, SolveError, Transfer, load,  # noqa: E402,F401
                  optimize)
# The function: the module stays importable as lowthrust.sweep through importlib.
from .sweep import sweep  # noqa: E402,F401


def __getattr__(name: str) -> Any:
    # Reached for the pure-Python submodules before their first import, and for the names the
    # extension module would have provided when it is missing.
    if name in ("cli", "plot", "verify", "sweep_plot"):
        import importlib

        return importlib.import_module(f".{name}", __name__)
    if _main is None and not name.startswith("__"):
        raise ImportError(
            f"lowthrust.{name} needs the extension module lowthrust._main, which could not be "
            f"imported ({_main_import_error}); build it with scripts/build.sh"
        ) from _main_import_error
    raise AttributeError(f"module 'lowthrust' has no attribute '{name}'")
