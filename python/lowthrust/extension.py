"""The extension module ``_main``, the bottom of the package, or why it could not be imported.

The pure-Python tools (plotting a trajectory file) work without it; every module that needs it
calls :func:`require`, which raises an ImportError that says how to build it.
"""

from types import ModuleType
from typing import Optional

module: Optional[ModuleType] = None
error: Optional[ImportError] = None
try:
    from . import _main
except ImportError as _exc:
    error = _exc
else:
    module = _main


def require() -> ModuleType:
    """The extension module; raises ImportError when it could not be imported."""
    if module is None:
        raise ImportError(
            f"lowthrust needs the extension module lowthrust._main, which could not be imported "
            f"({error}); build it with scripts/build.sh") from error
    return module
