"""A transfer is solved only when its final orbit lies on the target: a Newton iteration that stops
short of it is a failure naming the miss, in every front door (the command line's solve with and
without a search, optimize, a sweep row), and every solved transfer reports its miss."""
import json
import os

import pytest

import lowthrust as api
from conftest import EXAMPLES, run_cli

# LEO 700 km ... GEO with the cylindrical shadow at the March equinox: with difference Jacobians the
# Newton iteration stops 8.3 km short of GEO ("converged slowly"), which used to be reported as
# solved.  The tolerance is 42 m, so the case does not hang on the exact figure.
LEO_MARCH = ("<epoch>2000-03-20T00:00:00</epoch>", '<eclipse model="cylindrical"/>')


def _leo_march(tmp_path):
    text = open(os.path.join(EXAMPLES, "leo_geo.xml")).read()
    text = text.replace("<problem>", f"<problem>\n  {LEO_MARCH[0]}", 1)
    text = text.replace("</radius>", f"</radius>\n    {LEO_MARCH[1]}", 1)
    text = text.replace('<ephemerides filename="leo_geo_trajectory.txt"/>', "")
    text = text.replace('<report filename="leo_geo_report.txt"/>', "")
    path = tmp_path / "leo_march.xml"
    path.write_text(text)
    return path


@pytest.mark.parametrize("extra", [[], ["--search"]], ids=["guess", "search"])
def test_a_stop_short_of_the_target_fails_the_command_line(lt, tmp_path, extra):
    done = run_cli("solve", _leo_march(tmp_path), "--json", tmp_path / "out.json", *extra)
    if done.returncode == 0:  # a Newton iteration that reaches the target is welcome
        miss = json.loads((tmp_path / "out.json").read_text())["convergence"]["terminal_miss"]
        assert abs(miss["sma_m"]) < 42.2
        return
    assert done.returncode == 1, done.stderr
    assert "misses its target: a -" in done.stderr
    assert "solved" not in done.stdout
    assert not (tmp_path / "out.json").exists()


def test_optimize_raises_solve_error_naming_the_miss(lt, tmp_path):
    problem = api.load(str(_leo_march(tmp_path)))
    problem.context.initGuessMultiStart = False
    try:
        transfer = api.optimize(problem)
    except api.SolveError as caught:
        assert "misses its target" in caught.reason
        assert "tolerance a 42.2 m" in caught.reason
    else:
        assert abs(transfer.to_dict()["convergence"]["terminal_miss"]["sma_m"]) < 42.2


def test_every_solve_reports_its_miss(lt, tmp_path):
    """The JSON, the XML report and the summary give the miss of the figures the target fixes."""
    report = tmp_path / "r.xml"
    done = run_cli("solve", os.path.join(EXAMPLES, "sma_ecc_inc_aop.xml"), "--json", "-",
                   "--report", report, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    figures = json.loads(done.stdout[:done.stdout.rindex("}") + 1])
    miss = figures["convergence"]["terminal_miss"]
    assert set(miss) == {"sma_m", "ecc", "plane_deg", "aop_deg"}
    # A converged solve ends within a millimetre and 1e-9 in e and degrees of its target.
    assert abs(miss["sma_m"]) < 1e-3 and abs(miss["ecc"]) < 1e-9 and abs(miss["aop_deg"]) < 1e-9
    assert "<terminal_miss>" in report.read_text()
    summary = run_cli("solve", os.path.join(EXAMPLES, "energy_raise.xml"), cwd=tmp_path)
    assert "   terminal miss   a " in summary.stdout
