"""examples/gto1_notebook.py run as a script: GTO-1 built by keyword, solved without a guess, its
problem file read back, an OEM and the steering figure written to the folder it is given."""
import os
import subprocess
import sys

from conftest import EXAMPLES, PACKAGE_PARENT


def test_gto1_notebook_runs_and_writes_its_files(lt, tmp_path):
    path = PACKAGE_PARENT + os.pathsep + os.environ.get("PYTHONPATH", "")
    env = dict(os.environ, PYTHONPATH=path)
    env.pop("LOWTHRUST_NOTEBOOK_OUT", None)
    proc = subprocess.run([sys.executable, os.path.join(EXAMPLES, "gto1_notebook.py"),
                           str(tmp_path / "nb")], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert "read back, the same records" in proc.stdout
    assert "found by a search" in proc.stdout  # no guess in the problem: optimize searched
    files = sorted(os.listdir(tmp_path / "nb"))
    assert files == ["gto1.oem", "gto1.xml", "gto1_steering.png"]
    oem = (tmp_path / "nb" / "gto1.oem").read_text().splitlines()
    assert oem[0] == "CCSDS_OEM_VERS = 2.0"
    assert "START_TIME = 2000-03-20T00:00:00.000" in oem
    assert (tmp_path / "nb" / "gto1_steering.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert not (tmp_path / "out").exists()  # the folder given, not the default
