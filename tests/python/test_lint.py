"""The package passes flake8 and mypy with the repository's configuration (.flake8, mypy.ini)."""
import importlib.util
import os
import subprocess
import sys

import pytest

from conftest import REPO


@pytest.mark.parametrize("tool", ["flake8", "mypy"])
def test_package_is_clean(tool):
    if importlib.util.find_spec(tool) is None:
        pytest.skip(f"{tool} is not installed for {sys.executable} (bash scripts/setup.sh)")
    proc = subprocess.run([sys.executable, "-m", tool, os.path.join("python", "lowthrust")],
                          cwd=REPO, capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stdout + proc.stderr
