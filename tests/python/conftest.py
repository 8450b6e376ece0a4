"""Finds the lowthrust package to test.

In order: a package on PYTHONPATH (scripts/test.sh puts build/python there), then
$LOWTHRUST_BUILD_DIR/python, then the build tree build/python of this repository, then an installed
package.  Tests that need the extension module fail (not skip) when only the pure-Python sources
are found, so that a missing module is never mistaken for a pass.
"""
import importlib.util
import os
import subprocess
import sys

import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(REPO, "examples")
sys.path.insert(0, os.path.dirname(__file__))  # the fixture writers beside the tests


def _has_package(path):
    return os.path.isfile(os.path.join(path, "lowthrust", "__init__.py"))


def _locate_package():
    if any(_has_package(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p):
        return
    candidates = [os.path.join(os.environ["LOWTHRUST_BUILD_DIR"], "python")
                  if os.environ.get("LOWTHRUST_BUILD_DIR") else None,
                  os.path.join(REPO, "build", "python")]
    for path in candidates:
        if path and _has_package(path):
            sys.path.insert(0, path)
            return
    if importlib.util.find_spec("lowthrust") is None:
        sys.path.insert(0, os.path.join(REPO, "python"))  # the pure-Python tests still run


_locate_package()
import lowthrust  # noqa: E402

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(lowthrust.__file__)))


@pytest.fixture(scope="session")
def lt():
    """The extension module; the test fails when it is not built."""
    if lowthrust._main is None:
        pytest.fail(f"lowthrust._main is not importable from {PACKAGE_PARENT}: "
                    f"{lowthrust._main_import_error}")
    return lowthrust._main


def run_cli(*args, cwd=None):
    """Runs python3 -m lowthrust in a child process; returns the completed process."""
    env = dict(os.environ)
    env["PYTHONPATH"] = PACKAGE_PARENT + os.pathsep + env.get("PYTHONPATH", "")
    env["MPLBACKEND"] = "Agg"
    return subprocess.run([sys.executable, "-m", "lowthrust", *map(str, args)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=900)


@pytest.fixture
def cli():
    return run_cli
