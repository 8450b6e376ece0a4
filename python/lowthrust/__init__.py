"""Minimum-time and minimum-propellant low-thrust orbit transfers in orbit-averaged equinoctial
elements.

The numerical work is done by the extension module ``_main``; every name it defines (``readXml``,
``solve``, ``propagate``, the problem records, ``State`` and the enumerations) is re-exported here,
so ``lowthrust.solve`` is ``lowthrust._main.solve``.  The package is layered, bottom to top:

* ``_main`` (the extension module, types only), with ``extension``, ``constants`` (g0, the
  seconds of a day, the J2000 epoch), ``log`` (the library's messages in :mod:`logging`),
  ``checks`` (the reader's findings and the physical checks), ``verify`` (the verification
  flight's figures and plot) and ``plot`` (trajectory figures);
* ``core``: the one reading rule and ``load``, ``optimize``, the search, the solve of a point, the
  error types ``InputError`` and ``SolveError``, ``Problem`` and ``Transfer`` (the last ones
  written in ``errors``, ``problem``, ``runs`` and ``transfer``, and read from ``core``);
* ``sweep``, a package (grids, chains, the local and Dask engines, the results file;
  ``lowthrust.sweep`` is its front door), ``sweep_plot`` (the trade plot) and ``export`` (the
  flown trajectory as a CCSDS OEM and the steering as CSV: ``export_oem``, ``export_steering``);
* ``cli``, the command line (``python3 -m lowthrust``), one module per command.

The library's messages go to the :mod:`logging` logger ``"lowthrust"``; once the application
configures logging they reach its handlers only, otherwise warnings are printed on the console.
``lowthrust.quiet()`` silences them for a block of code and ``lowthrust.set_log_level(level)``
chooses how much is said.
"""

from typing import Any as _Any, List as _List

from .version import __version__  # noqa: F401
from .extension import error as _main_import_error, module as _main  # noqa: F401

if _main is not None:
    from ._main import *  # noqa: F401,F403

from . import log  # noqa: E402,F401  (forwards the library's messages to logging)
from .log import quiet, set_log_level  # noqa: E402,F401
from .core import (Equinoctial, InputError, Keplerian, Problem,  # noqa: E402,F401
                   PropellantTransfer, SolveError, Spacecraft, Transfer, load, optimize)
# The function: the module stays importable as lowthrust.sweep through importlib.
from .sweep import sweep  # noqa: E402,F401
from .export import export_oem, export_steering  # noqa: E402,F401


# The curated public names (``from lowthrust import *``, the documentation).  The extension
# module's names (``solve``, ``readXml``, ``setLogLevel``, the records...) stay importable as
# lowthrust.<name> for the programs written against them, but the names below are the package's
# interface.
__all__ = [
    "Problem", "Spacecraft", "Keplerian", "Equinoctial", "load", "optimize",
    "Transfer", "PropellantTransfer", "InputError", "SolveError",
    "sweep", "export_oem", "export_steering", "quiet", "set_log_level", "__version__",
]


def __getattr__(name: str) -> _Any:
    # Reached for the pure-Python submodules before their first import, and for the names the
    # extension module would have provided when it is missing.
    if name in ("cli", "plot", "verify", "export", "sweep_plot", "api"):
        import importlib

        return importlib.import_module(f".{'core' if name == 'api' else name}", __name__)
    if _main is None and not name.startswith("__"):
        raise ImportError(
            f"lowthrust.{name} needs the extension module lowthrust._main, which could not be "
            f"imported ({_main_import_error}); build it with scripts/build.sh"
        ) from _main_import_error
    raise AttributeError(f"module 'lowthrust' has no attribute '{name}'")


def __dir__() -> _List[str]:
    # What dir(lowthrust) and completion show: the curated names and the package's submodules,
    # not the extension module's re-exported records and the typing helpers.
    return sorted(set(__all__) | {"cli", "plot", "verify", "export", "sweep_plot", "log"})
