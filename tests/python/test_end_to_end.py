"""End to end: solving and propagating the bundled examples, from Python and from the command line."""
import glob
import json
import math
import os
import re
import xml.etree.ElementTree as ET
from types import SimpleNamespace

import numpy as np
import pytest

from conftest import EXAMPLES
from lowthrust import plot
from trajfile import write_keplerian

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
ALL_EXAMPLES = sorted(glob.glob(os.path.join(EXAMPLES, "*.xml")))
# The report prints the semi-major axis with 3 decimals (m) and ex..hy with 8: half a unit of the
# last printed digit, plus a margin for the last bits of two propagations with units computed in
# a different order (solve: from the dynamics; propagate: from the problem).
SMA_PRINTED_TOL = 1e-3
ELEMENT_PRINTED_TOL = 1e-8


def read_report(path):
    """The tagged lines of a solution report, as {tag: float or text}."""
    values = {}
    with open(path) as stream:
        for line in stream:
            match = re.match(r"\s*<(\w+)[^>]*>([^<]*)</\1>", line)
            if match:
                tag, text = match.groups()
                try:
                    values[tag] = float(text)
                except ValueError:
                    values[tag] = text
    return values


@pytest.fixture(scope="module")
def solved(lt, tmp_path_factory):
    """The bundled GTO -> GEO problem solved once from Python."""
    work = tmp_path_factory.mktemp("gto_geo")
    d, c = lt.readXml(GTO_GEO)
    c.reportFilename = str(work / "report.txt")
    c.outputFilename = str(work / "solved_trajectory.txt")
    guess, theta = c.initguess, c.initguess_duration
    s = lt.LtProblemSolution()
    result = lt.solve(d, c, s, False)
    assert result == 0, f"GTO -> GEO did not solve (Newton code {s.res})"
    return SimpleNamespace(d=d, c=c, s=s, guess=guess, theta=theta, work=work,
                           report=read_report(work / "report.txt"))


def test_solve_fills_the_solution_and_leaves_the_python_context(solved):
    c, s, report = solved.c, solved.s, solved.report
    assert s.res in (0, 4)
    assert c.initguess == solved.guess and c.initguess_duration == solved.theta
    assert s.solution != solved.guess
    assert s.solution[6] > 0 and s.duration > 0 and s.dvcost > 0
    assert report["constraint"] == "C_ORBIT"
    for i in range(6):
        assert report[f"lambda_{i + 1}"] == pytest.approx(s.solution[i], abs=1e-8)  # %.8f
    assert report["theta"] == pytest.approx(s.solution[6], abs=1e-8)
    assert report["longitude"] == pytest.approx(s.finalLongitude, abs=1e-6)  # %f
    assert report["tof"] == pytest.approx(s.duration, abs=1e-3)  # %.3f
    assert report["dv"] == pytest.approx(s.dvcost, abs=1e-3)
    assert s.nbRevolutions == pytest.approx(s.finalLongitude / (2 * math.pi), rel=1e-12)


def test_propagating_the_solution_from_python_ends_on_the_solved_final_state(lt, solved):
    d, c, s, report = solved.d, solved.c, solved.s, solved.report
    c.setInitialGuess(s.solution)
    c.outputFormat = lt.D_EQUINOCTIAL
    c.outputFilename = str(solved.work / "propagated.txt")
    assert lt.propagate(d, c, False, None) > 0

    last = {k: v[-1] for k, v in plot.read_trajectory(c.outputFilename).columns.items()}
    # The solve propagates at its own tolerance (1e-9), propagate at 1e-10: they meet to about
    # 1e-9 of the semi-major axis (4 cm), the printed 3 decimals are finer.
    assert last["a"] == pytest.approx(report["sma"], rel=1e-9)
    for name in ("ex", "ey", "hx", "hy"):
        assert last[name] == pytest.approx(report[name], abs=ELEMENT_PRINTED_TOL), name
    assert last["mass"] == pytest.approx(d.spacecraft.mass - report["dm"], abs=1e-3)  # %.3f
    assert last["t"] == pytest.approx(s.duration, abs=1e-3)
    # And that final state is the target orbit: circular, equatorial, at the target radius.
    # Newton tolerance 1e-8 on scaled residuals; 1e-6 leaves room for the integration error.
    assert last["a"] == pytest.approx(d.statef.sma, rel=1e-6)
    assert math.hypot(last["ex"], last["ey"]) < 1e-6 and math.hypot(last["hx"], last["hy"]) < 1e-6

    # The solve's own trajectory file (Keplerian) ends at the same place.
    solved_last = plot.read_trajectory(solved.work / "solved_trajectory.txt")
    assert solved_last["sma"][-1] == pytest.approx(last["a"], rel=1e-9)


def test_cartesian_trajectory_gives_the_elements_of_the_equinoctial_one(lt, solved):
    d, c = solved.d, solved.c
    c.setInitialGuess(solved.s.solution)
    files = {}
    for fmt in (lt.D_EQUINOCTIAL, lt.OrbitRepresentation(2)):  # 2: Cartesian, not named in Python
        c.outputFormat = fmt
        c.outputFilename = str(solved.work / f"format{int(fmt)}.txt")
        assert lt.propagate(d, c, False, None) > 0
        files[int(fmt)] = plot.read_trajectory(c.outputFilename, mu=d.mu)
    assert files[2].format == "cartesian"
    eq, cart = files[4].elements, files[2].elements
    # 15 significant digits of position and velocity, then r x v and vis-viva: ~1e-12 relative.
    np.testing.assert_allclose(cart["sma"], eq["sma"], rtol=1e-9)
    for key in ("ex", "ey", "hx", "hy"):
        np.testing.assert_allclose(cart[key], eq[key], atol=1e-9, err_msg=key)


def test_failed_solve_changes_only_res(lt, tmp_path):
    d, c = lt.readXml(GTO_GEO)
    c.maxIter = 1
    c.initGuessMultiStart = False
    c.reportFilename = str(tmp_path / "report.txt")
    s = lt.LtProblemSolution()
    s.sProblemName, s.dvcost, s.nbRevolutions = "kept", 12.5, 3.0
    guess = c.initguess
    assert lt.solve(d, c, s, False) == -1
    assert s.res not in (0, 4)
    assert (s.sProblemName, s.dvcost, s.nbRevolutions, s.duration, s.finalLongitude) == (
        "kept", 12.5, 3.0, 0.0, 0.0)
    assert s.solution == [0.0] * 7 and c.initguess == guess
    assert not (tmp_path / "report.txt").exists()


def test_solve_and_propagate_argument_errors(lt):
    d, c = lt.readXml(GTO_GEO)
    c.outputFilename = ""
    s = lt.LtProblemSolution()
    assert lt.propagate(d, c, False, None) > 0
    for call in (lambda: lt.propagate(d, c, False, 0.0),
                 lambda: lt.propagate(d, c, False, [0.0] * 16),
                 lambda: lt.propagate(d, c, False),
                 lambda: lt.propagate(c, d, False, None),
                 lambda: lt.solve(d, c, s),
                 lambda: lt.solve(d, c, None, False),
                 lambda: lt.solve(d, c, s, verbose=False)):
        with pytest.raises(TypeError):
            call()
    d.constraintType = lt.TerminalConstraintType(7)
    with pytest.raises(RuntimeError, match="Unknown constraint type!"):
        lt.solve(d, c, s, False)
    # Without a target orbit the problem has no length unit to integrate in.
    with pytest.raises(RuntimeError, match="propagate: the problem's units need a positive"):
        lt.propagate(lt.LtProblemDefinition(), c, False, None)
    assert "Propagate a minimum-time solution" in lt.propagate.__doc__
    assert "Solve the low-thrust average minimum-time optimal control problem" in lt.solve.__doc__


def test_command_line_solves_the_gto_geo_example_and_plots_it(cli, lt, tmp_path):
    proc = cli("solve", GTO_GEO, cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr
    assert "lowthrust: solved" in proc.stdout and proc.stderr == ""
    # The file names come from the problem and are relative to the working directory.
    report = read_report(tmp_path / "gto_geo_report.txt")
    trajectory = plot.read_trajectory(tmp_path / "gto_geo_trajectory.txt")
    assert trajectory.format == "keplerian"
    assert trajectory["sma"][-1] == pytest.approx(report["sma"], abs=SMA_PRINTED_TOL)
    assert f"transfer time   {report['tof']:.3f} days" in proc.stdout
    assert f"propellant      {report['dm']:.3f} kg" in proc.stdout

    proc = cli("plot", tmp_path / "gto_geo_trajectory.txt", "-o", tmp_path / "gto_geo.png")
    assert proc.returncode == 0, proc.stderr
    assert (tmp_path / "gto_geo.png").read_bytes()[:4] == b"\x89PNG"


def test_command_line_output_options_override_the_problem(cli, lt, tmp_path):
    proc = cli("solve", "-q", GTO_GEO, "--report", "r.txt", "--trajectory", "t.txt", cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr
    assert sorted(os.listdir(tmp_path)) == ["r.txt", "t.txt"]
    assert "Solving..." not in proc.stdout


@pytest.mark.parametrize("example", ALL_EXAMPLES, ids=os.path.basename)
def test_command_line_propagates_every_example(cli, lt, tmp_path, example):
    proc = cli("propagate", example, "--trajectory", "t.txt", cwd=tmp_path)
    assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr
    trajectory = plot.read_trajectory(tmp_path / "t.txt")
    d, _ = lt.readXml(example)
    assert trajectory["t"][0] == 0.0 and len(trajectory) > 1
    assert trajectory["mass"][0] == pytest.approx(d.spacecraft.mass, rel=1e-15)
    assert trajectory.elements["sma"][0] == pytest.approx(d.state0.sma, rel=1e-12)


def test_command_line_report_is_xml_and_json_with_the_solve_figures(cli, lt, tmp_path):
    proc = cli("solve", "-q", GTO_GEO, "--report", "out/r.xml", "--trajectory", "out/t.txt",
               "--json", "out/r.json", cwd=tmp_path)  # the folder out/ does not exist yet
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "" and proc.stderr == ""
    root = ET.parse(tmp_path / "out" / "r.xml").getroot()
    figures = json.loads((tmp_path / "out" / "r.json").read_text())
    assert [e.tag for e in root][:11] == ["objective", "constraint", "longitude", "revs", "tof",
                                          "dm", "dv", "unknown", "final_state", "scale1", "scale2"]
    assert root.find("tof").get("unit") == "day"
    assert float(root.find("tof").text) == pytest.approx(figures["duration_days"], abs=5e-4)
    assert float(root.find("final_mass").text) == pytest.approx(figures["final_mass_kg"],
                                                                abs=5e-4)
    assert float(root.find("final_orbit/sma").text) == pytest.approx(42164137.0, rel=1e-6)
    convergence = figures["convergence"]
    assert int(root.find("convergence/iterations").text) == convergence["iterations"] >= 1
    assert convergence["residual_norm"] < 1e-6 and convergence["newton_code"] in (0, 4)
    # At least one residual evaluation per iteration (the Jacobians are integrated, not residuals).
    assert convergence["residual_evaluations"] >= convergence["iterations"]

    # JSON on standard output is the whole output.
    proc = cli("solve", GTO_GEO, "--report", "", "--trajectory", "", "--json", "-", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert json.loads(proc.stdout)["dv_m_s"] == figures["dv_m_s"]
    # The Jacobian by forward differences: the same transfer (to the Newton tolerance 1e-8 of
    # theta, well inside 1e-6 days), a residual per unknown and iteration more.
    proc = cli("solve", GTO_GEO, "--report", "", "--trajectory", "", "--json", "-",
               "--jacobian", "difference", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    by_differences = json.loads(proc.stdout)
    assert by_differences["duration_days"] == pytest.approx(figures["duration_days"], abs=1e-6)
    convergence = by_differences["convergence"]
    assert convergence["residual_evaluations"] >= 7 * convergence["iterations"]


@pytest.mark.parametrize("args, message", [
    (["--report", "x.txt", "--trajectory", "x.txt"],
     "the trajectory file and the report file are the same file x.txt"),
    (["--report", "p.xml"], "the report file p.xml is the problem file: it would be overwritten"),
    (["--json", "./p.xml"], "the JSON file ./p.xml is the problem file: it would be overwritten"),
])
def test_command_line_refuses_outputs_that_would_overwrite_each_other(cli, tmp_path, args,
                                                                       message):
    (tmp_path / "p.xml").write_text(open(GTO_GEO).read())
    proc = cli("solve", "p.xml", *args, cwd=tmp_path)
    assert (proc.returncode, proc.stderr) == (2, f"lowthrust: error: {message}\n")
    assert "Solving" not in proc.stdout
    assert (tmp_path / "p.xml").read_text() == open(GTO_GEO).read()


def test_command_line_version_and_figure_name(cli, tmp_path):
    import lowthrust

    proc = cli("--version")
    assert proc.returncode == 0 and proc.stdout == f"lowthrust {lowthrust.__version__}\n"
    write_keplerian(tmp_path / "t.txt")
    proc = cli("plot", tmp_path / "t.txt", "-o", tmp_path / "figure")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == f"lowthrust: figure written to {tmp_path / 'figure.png'}\n"
    assert (tmp_path / "figure.png").read_bytes()[:4] == b"\x89PNG"
