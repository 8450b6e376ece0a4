"""Honest inputs: every slip in a problem file is refused with a message that names it, runaway
problems are refused before they run, Ctrl-C stops a solve and leaves no output, and a guess moved
by the solver's box is said aloud.  Each bad file is a one-line edit of a bundled example."""
import json
import os
import signal
import subprocess
import sys
import time
from datetime import datetime

import pytest

import lowthrust

from conftest import EXAMPLES, PACKAGE_PARENT, run_cli

GTO = os.path.join(EXAMPLES, "gto_geo.xml")
LEO = os.path.join(EXAMPLES, "leo_geo.xml")
ALL_EXAMPLES = sorted(os.path.join(EXAMPLES, f) for f in os.listdir(EXAMPLES) if f.endswith(".xml"))


def edited(tmp_path, example, old, new, name="problem.xml"):
    text = open(example).read()
    assert text.count(old) == 1, old
    path = tmp_path / name
    path.write_text(text.replace(old, new, 1))
    return path


def error_line(result):
    lines = [line for line in result.stderr.splitlines() if line.startswith("lowthrust: error:")]
    assert len(lines) == 1, result.stderr
    return lines[0]


# (name, example, old text, new text, part of the error line)
BAD_FILES = [
    ("J2 in capitals", GTO, "<j2>0</j2>", "<J2>1.08263e-3</J2>",
     "unknown element <J2> in <dynamics> (did you mean <j2>?)"),
    ("radius misspelt", GTO, "<radius>6378137</radius>", "<radus>6378137</radus>",
     "(did you mean <radius>?)"),
    ("maxiter", GTO, "<max_iter>100</max_iter>", "<maxiter>3</maxiter>",
     "unknown element <maxiter> in <solver> (did you mean <max_iter>?)"),
    ("multistart attribute", GTO, 'allow_multi_start="yes"', 'allow_multistart="yes"',
     "unknown attribute allow_multistart= on <initguess> (did you mean allow_multi_start?)"),
    ("objective", GTO, 'objective="MIN TIME"', 'objective="MIN MASS"',
     'the objective is "MIN TIME" or "MIN PROPELLANT"'),
    ("ecc in an equinoctial target", GTO, "<ex>0</ex>", "<ecc>0</ecc>",
     "element <ecc> does not belong to a EQUINOCTIAL <target>"),
    ("mode keyword", GTO, 'value="Optimisation"', 'value="Optimization"',
     "(did you mean Optimisation?)"),
    ("theta for nrev", GTO, "<nrev>0.9</nrev>", "<theta>0.9</theta>",
     "unknown element <theta> in <initguess> (did you mean <nrev>?)"),
    ("periapsis above apoapsis", GTO, "<hp>250000</hp>", "<hp>40000000</hp>",
     "<orbit>/<hp>: the periapsis altitude 4e+07 m is above the apoapsis altitude"),
    ("inclination for inc", GTO, "<inc>7</inc>", "<inclination>7</inclination>",
     "(did you mean <inc>?)"),
    ("parabolic target", LEO, "<ecc>0</ecc>", "<ecc>1.0</ecc>",
     "<target>/<ecc>: the eccentricity must be in [0, 1), got 1"),
    ("negative target sma", GTO, "<sma>42164137</sma>", "<sma>-42164137</sma>",
     "<target>/<sma>: the semi-major axis must be positive, got -4.21641e+07 m"),
    ("duplicate mass", GTO, "<mass>1500</mass>", "<mass>1500</mass><mass>15</mass>",
     "duplicate element <mass> in <spacecraft>"),
    ("misplaced mass", GTO, "<j2>0</j2>", "<mass>1500</mass>",
     "misplaced element <mass> in <dynamics>: it belongs in <spacecraft>"),
    ("target inside the Earth", GTO, "<sma>42164137</sma>", "<sma>6000000</sma>",
     "<target>/<sma>: the periapsis radius 6000 km"),
    ("target in km", GTO, "<sma>42164137</sma>", "<sma>42164.137</sma>",
     "lengths are in metres"),
    ("thrust beyond averaging", GTO, "<thrust>0.35</thrust>", "<thrust>350</thrust>",
     "for which orbit averaging holds"),
    ("zero Isp", GTO, "<Isp>1800</Isp>", "<Isp>0</Isp>", "<spacecraft>/<Isp>"),
    ("eclipse without epoch", GTO, "<j2>0</j2>", '<j2>0</j2><eclipse model="cylindrical"/>',
     "<dynamics>/<eclipse>: an eclipse model needs the start date: add "
     "<epoch>2000-03-22T00:00:00</epoch> under <problem>"),
    ("bad epoch", GTO, "<problem>", "<problem><epoch>22/03/2000</epoch>",
     "<epoch>: epoch must be an ISO 8601 UTC date such as 2000-03-22T00:00:00, got '22/03/2000'"),
]


@pytest.mark.parametrize("name,example,old,new,expected", BAD_FILES, ids=[c[0] for c in BAD_FILES])
def test_bad_file_is_refused_naming_the_fault(lt, tmp_path, name, example, old, new, expected):
    problem = edited(tmp_path, example, old, new)
    result = run_cli("solve", problem, cwd=tmp_path)
    assert result.returncode == 2, result.stdout + result.stderr
    assert expected in error_line(result)
    assert "solved" not in result.stdout
    assert sorted(os.listdir(tmp_path)) == ["problem.xml"]  # no report, no trajectory


def test_reader_problems_name_file_line_and_count_the_rest(lt, tmp_path):
    problem = edited(tmp_path, GTO, "<j2>0</j2>", "<J2>0</J2><radus>1</radus>")
    line = error_line(run_cli("solve", problem, cwd=tmp_path))
    number = open(GTO).read().split("<j2>0</j2>")[0].count("\n") + 1
    assert f"{problem}:{number}: unknown element <J2>" in line
    assert "(and 1 more problem)" in line


def test_lenient_solves_a_file_with_reader_problems(lt, tmp_path):
    problem = edited(tmp_path, GTO, "<j2>0</j2>", "<J2>0</J2>")
    result = run_cli("solve", problem, "--lenient", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "unknown element <J2>" in result.stdout + result.stderr  # still said, not fatal


@pytest.mark.parametrize("mass", ["1500000", "1e30"])
def test_runaway_mass_is_refused_before_it_runs(lt, tmp_path, mass):
    problem = edited(tmp_path, GTO, "<mass>1500</mass>", f"<mass>{mass}</mass>")
    # The timeout only guards against a hang: the refusal comes before any integration.
    result = run_cli("solve", problem, cwd=tmp_path)
    assert result.returncode == 2, result.stderr
    assert "<output>/<density>" in error_line(result) or "<spacecraft>/<mass>" in error_line(result)
    assert "kg is over 100 t" in result.stderr
    assert sorted(os.listdir(tmp_path)) == ["problem.xml"]


def test_ctrl_c_stops_a_long_solve_and_leaves_no_output(lt, tmp_path):
    # One Newton iteration per attempt never converges, and the multi-start retries from random
    # guesses a million times: a solve that runs until it is interrupted.
    problem = edited(tmp_path, GTO, "<max_iter>100</max_iter>", "<max_iter>1</max_iter>")
    problem.write_text(problem.read_text().replace("<max_attempts>10</max_attempts>",
                                                   "<max_attempts>1000000</max_attempts>"))
    env = dict(os.environ,
               PYTHONPATH=PACKAGE_PARENT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    child = subprocess.Popen([sys.executable, "-m", "lowthrust", "solve", str(problem), "-q"],
                             cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    # Ctrl-C while the package is still being imported is Python's own KeyboardInterrupt: wait
    # until the extension and numpy are loaded (a loaded machine takes seconds to import them),
    # then a second into the solve.
    deadline = time.monotonic() + 60.0
    while time.monotonic() < deadline and child.poll() is None:
        with open(f"/proc/{child.pid}/maps") as maps:
            loaded = maps.read()
        if "_main" in loaded and "_multiarray_umath" in loaded:
            break
        time.sleep(0.1)
    time.sleep(1.0)
    assert child.poll() is None, child.communicate()
    child.send_signal(signal.SIGINT)
    # Stops within a fraction of a second; 5 s is a hang guard on a shared machine.
    out, err = child.communicate(timeout=5)
    assert child.returncode == 130, err
    assert err.strip().splitlines() == ["lowthrust: interrupted"]
    assert sorted(os.listdir(tmp_path)) == ["problem.xml"]


def test_interrupt_request_reaches_python_as_keyboard_interrupt(lt, monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)  # the example's report and trajectory land here
    definition, context, problems = lt.readXmlChecked(GTO)
    assert problems == []
    solution = lt.LtProblemSolution()
    lt.requestInterrupt()
    with pytest.raises(KeyboardInterrupt):
        lt.solve(definition, context, solution, False)
    assert not lt.interruptRequested()  # cleared once reported: the next call runs
    assert lt.solve(definition, context, solution, False) == 0


def test_guess_outside_the_box_is_tried_as_given(lt, tmp_path):
    # The costates' box bounds the design of guesses, not the solutions: a guess outside it that
    # converges as given is not moved (a moved guess is said once, only when it had to be).
    problem = edited(tmp_path, GTO, "<costate_sma>0.7</costate_sma>",
                     "<costate_sma>30.0</costate_sma>")
    outside = run_cli("solve", problem, "--json", "-", cwd=tmp_path)
    assert outside.returncode == 0, outside.stderr
    assert "outside the solver's box" not in outside.stdout + outside.stderr
    inside = run_cli("solve", GTO, "--json", "-", cwd=tmp_path)
    days = [json.loads(r.stdout)["duration_days"] for r in (outside, inside)]
    assert days[0] == pytest.approx(days[1], rel=1e-8)  # the same extremal, to the Newton tolerance


@pytest.mark.parametrize("example", ALL_EXAMPLES, ids=os.path.basename)
def test_bundled_examples_have_no_problem(lt, example):
    definition, context, problems = lt.readXmlChecked(example)
    assert [str(p) for p in problems] == []
    findings = lt.checkProblem(definition, context)
    assert [str(f) for f in findings] == []


def test_target_keywords_with_the_enumeration_prefix(lt, tmp_path):
    problem = edited(tmp_path, GTO, 'type="ORBIT"', 'type="C_ORBIT"')
    definition, _, problems = lt.readXmlChecked(str(problem))
    assert problems == [] and definition.constraintType == lt.C_ORBIT


def test_epoch_and_eclipse_reach_the_problem(lt, tmp_path):
    plain = lowthrust.load(GTO)
    assert (plain.epoch, plain.eclipse) == (None, "none")
    path = edited(tmp_path, GTO, "<j2>0</j2>",
                  '<j2>0</j2><eclipse model="conical"/>')
    text = path.read_text().replace("<problem>", "<problem><epoch>2000-03-22T06:30:00Z</epoch>", 1)
    path.write_text(text)
    problem = lowthrust.load(path)
    assert problem.epoch == datetime(2000, 3, 22, 6, 30)
    assert problem.eclipse == "conical"
    assert problem.definition.epoch == pytest.approx(80.5 + 6.5 / 24, abs=1e-9)  # 0.1 ms
    problem.epoch = datetime(2000, 6, 21)
    assert problem.definition.epoch == 171.5 and problem.epoch == datetime(2000, 6, 21)
    problem.epoch = None
    assert not problem.definition.hasEpoch


@pytest.mark.parametrize("guess", [True, False], ids=["guess", "search"])
def test_eclipse_figures_in_the_json_report_and_the_trajectory(lt, tmp_path, guess):
    path = edited(tmp_path, GTO, "<j2>0</j2>", '<j2>0</j2><eclipse model="cylindrical"/>')
    text = path.read_text().replace("<problem>", "<problem><epoch>2000-03-20T07:35:00</epoch>", 1)
    if not guess:  # the search's final solve carries the figures too
        text = text[:text.index("<initguess")] + text[text.index("</initguess>") + 12:]
    path.write_text(text)
    shaded = run_cli("solve", path, "--json", "-", cwd=tmp_path)
    assert shaded.returncode == 0, shaded.stderr
    figures = json.loads(shaded.stdout)
    assert 1.0 < figures["shadow_days"] < 3.0 and figures["eclipse_revolutions"] > 0
    titles = open(tmp_path / "gto_geo_trajectory.txt").readlines()[1].split()
    assert titles[-1] == "shadow[-]"
    plain = run_cli("solve", GTO, "--json", "-", cwd=tmp_path)
    assert "shadow_days" not in json.loads(plain.stdout)
    assert open(tmp_path / "gto_geo_trajectory.txt").readlines()[1].split()[-1] != "shadow[-]"
