"""The package's layers, logging in an application that configured it, and the command-line
faults a newcomer met, one table."""
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

from conftest import EXAMPLES, PACKAGE_PARENT, REPO

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")


def _layer_checks():
    sys.path.insert(0, os.path.join(REPO, "tests"))
    try:
        import check_dependencies
        import check_python_layers
    finally:
        sys.path.pop(0)
    return check_dependencies, check_python_layers


def test_the_package_imports_downwards_only():
    check_dependencies, check_python_layers = _layer_checks()
    assert check_python_layers.check(pathlib.Path(REPO)) == []
    assert check_dependencies.check(pathlib.Path(REPO)) == []  # ctest's Layout.Dependencies


@pytest.mark.parametrize("files, said", [
    ({"log.py": "from . import core\n"}, "log (layer 1) imports core, a layer above (2)"),
    ({"core.py": "from .log import _handler\n"}, "core imports the private _handler of log"),
    ({"sweep.py": "from . import sweep_plot\n", "sweep_plot.py": "from .sweep import x\n"},
     "import cycle: sweep -> sweep_plot -> sweep"),
    ({"engine.py": "from . import core\n"}, "engine or core has no layer"),
    # The modules of a package (the sweep's) sit in its layer and keep their private names.
    ({"sweep/grid.py": "from ..cli import common\n"}, "sweep.grid (layer 3) imports cli, a layer "
     "above (4)"),
    ({"sweep/plan.py": "from .point import _solve\n", "sweep/point.py": ""},
     "sweep.plan imports the private _solve of sweep.point"),
])
def test_the_layer_check_names_each_wrong_import(tmp_path, files, said):
    # A small package of its own, each file holding one wrong import.
    _, check_python_layers = _layer_checks()
    package = tmp_path / "python" / "lowthrust"
    package.mkdir(parents=True)
    for name in ("__init__", "log", "core", "sweep", "sweep_plot"):
        (package / f"{name}.py").write_text("")
    for name, text in files.items():
        (package / name).parent.mkdir(exist_ok=True)
        (package / name).write_text(text)
    found = check_python_layers.check(tmp_path)
    assert any(said in line for line in found), found


def test_an_application_that_configured_logging_gets_each_record_once(lt, tmp_path):
    # A solve says nothing; a failing solve's messages reach the application's handler, once;
    # nothing at all reaches standard output.
    script = textwrap.dedent(f"""
        import logging, sys
        logging.basicConfig(stream=sys.stderr, level=logging.INFO, format="APP %(message)s")
        import lowthrust as lt
        problem = lt.load({GTO_GEO!r})
        transfer = lt.optimize(problem)
        print("SOLVED", file=sys.stderr)
        problem.context.initGuessMultiStart = False
        problem.context.maxIter = 1
        try:
            lt.optimize(problem, guess=[0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.01], search=False)
        except lt.SolveError as exc:
            print("FAILED", exc, file=sys.stderr)
    """)
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    proc = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == ""
    lines = proc.stderr.splitlines()
    solved = lines.index("SOLVED")
    assert lines[:solved] == []  # load and a successful solve: silent
    failed = [k for k, line in enumerate(lines) if line.startswith("FAILED")]
    assert len(failed) == 1
    records = [line for line in lines[solved + 1:failed[0]] if line.startswith("APP ")]
    assert records and len(set(records)) == len(records)  # the failure's records, each once
    # No second copy by the package's console.
    assert not any(line == record[len("APP "):] for record in records for line in lines)
    assert os.listdir(tmp_path) == []


def edited(tmp_path, name, pattern, new):
    with open(GTO_GEO) as stream:
        text, count = re.subn(pattern, new, stream.read(), count=1)
    assert count == 1, pattern
    path = tmp_path / name
    path.write_text(text)
    return path


# (file name, edit, extra arguments, exit status, what the one error line says, what it must not)
FAULTS = [
    ("isp.xml", (r"<Isp>([^<]*)</Isp>", r"<isp>\1</isp>"), (), 2,
     "unknown element <isp> in <spacecraft> (did you mean <Isp>?)", "is missing;"),
    ("negative.xml", (r"<thrust>[^<]*</thrust>", "<thrust>-0.35</thrust>"), (), 2,
     "<spacecraft>/<thrust> must be positive, got -0.35", "--lenient"),
    ("geo.xml", (r'<terminal_constraint type="[A-Z_]+"/>', '<terminal_constraint type="GEO"/>'),
     (), 2, "Target/type type is not properly defined: GEO {ORBIT, ENERGY, SMA_ECC_INC, ", None),
    ("density.xml", (r"<density>[^<]*</density>", "<density>20</density>"), ("--density", "0"),
     2, "--density must be at least 1", None),
    ("hp.xml", (r"<hp>[^<]*</hp>", "<hp>250</hp>"), (), 2,
     "<orbit>: the periapsis is 0.25 km above the central body's surface", None),
    ("mu.xml", (r"<mu>[^<]*</mu>", "<mu>398600.4418</mu>"), (), 2,
     "<dynamics>/<mu>: 398600 m^3/s^2 makes", "<spacecraft>/<thrust>"),
    ("eclipse.xml", (r"<dynamics>", '<dynamics><eclipse model="cylindrical"/>'), (), 2,
     "an eclipse model needs the start date", "--lenient"),
    # A value that is not a number is not read as 0, not even with --lenient.
    ("j2.xml", (r"<j2>[^<]*</j2>", "<j2>1.08e-3 (J2)</j2>"), ("--lenient",), 2,
     "<dynamics>/<j2>: '1.08e-3 (J2)' is not a number", "--lenient"),
    ("j2-strict.xml", (r"<j2>[^<]*</j2>", "<j2>abc</j2>"), (), 2,
     "<dynamics>/<j2>: 'abc' is not a number", "--lenient"),
]


@pytest.mark.parametrize("name,edit,extra,status,said,unsaid", FAULTS,
                         ids=[f[0] for f in FAULTS])
def test_command_line_faults(cli, lt, tmp_path, name, edit, extra, status, said, unsaid):
    path = edited(tmp_path, name, *edit)
    proc = cli("solve", path, *extra, cwd=tmp_path)
    assert proc.returncode == status, proc.stderr
    assert proc.stdout == ""
    lines = proc.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("lowthrust: error: "), proc.stderr
    assert said in lines[0]
    if unsaid:
        assert unsaid not in lines[0]
    assert sorted(os.listdir(tmp_path)) == [name]


def test_json_on_stdout_says_which_files_it_wrote(cli, lt, tmp_path):
    proc = cli("solve", GTO_GEO, "--json", "-", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("{")
    assert proc.stderr == ("lowthrust: wrote the report gto_geo_report.txt, the trajectory "
                           "gto_geo_trajectory.txt\n")


def test_every_command_help_has_examples_and_exit_status(cli):
    for command in ("solve", "propagate", "verify", "plot", "sweep", "plot-sweep", "thruster"):
        text = cli(command, "--help").stdout
        assert "examples:" in text and "exit status:" in text, command


def test_trajectory_settings_without_a_file_are_said_not_refused(cli, lt, tmp_path):
    path = edited(tmp_path, "noephemerides.xml", r'<ephemerides filename="[^"]*"/>', "")
    proc = cli("solve", path, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert "<output>/<density> has no effect without <ephemerides" in proc.stdout + proc.stderr
    assert "gto_geo_trajectory.txt" not in os.listdir(tmp_path)
