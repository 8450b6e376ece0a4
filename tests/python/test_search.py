"""The solve without a guess: lowthrust.search from Python, Ctrl-C during a search, and the
command line's --search and its automatic use for a problem file without a guess."""
import json
import logging
import os
import re
import threading

import lowthrust
import numpy as np
import pytest

from conftest import EXAMPLES

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
LEO_GEO = os.path.join(EXAMPLES, "leo_geo.xml")
SAME_EXTREMAL_TOL = 1e-6  # relative: two solves of one extremal at rtol 1e-8 agree far better


def without_guess(path, folder, j2=None):
    """A copy of the problem file at path with its <initguess> section removed (and J2 set)."""
    with open(path) as stream:
        text = stream.read()
    text = re.sub(r"<initguess.*?</initguess>", "", text, flags=re.S)
    # No trajectory: its settings go with it (the reader warns about settings without a file).
    text = re.sub(r'<ephemerides filename="[^"]*"/>', "", text)
    text = re.sub(r"<(format|density|print_costate)>[^<]*</\1>", "", text)
    text = re.sub(r'<report filename="[^"]*"/>', "", text)
    if j2 is not None:
        text = re.sub(r"<j2>[^<]*</j2>", f"<j2>{j2}</j2>", text)
    out = os.path.join(folder, os.path.basename(path))
    with open(out, "w") as stream:
        stream.write(text)
    return out


def read(lt, path):
    with lowthrust.quiet():
        return lt.readXml(path)


def test_search_finds_the_extremal_of_the_bundled_guess(lt, tmp_path):
    definition, context = read(lt, GTO_GEO)
    context.reportFilename = ""  # the file's outputs would land in the working folder
    context.outputFilename = ""
    reference = lt.LtProblemSolution()
    with lowthrust.quiet():
        assert lt.solve(definition, context, reference, False) == 0

    definition, context = read(lt, without_guess(GTO_GEO, tmp_path))
    assert not lt.hasGuess(context)
    solution = lt.LtProblemSolution()
    options = lt.SearchOptions()
    options.jobs = 2
    with lowthrust.quiet():
        result, report = lt.search(definition, context, solution, False, options)
    assert result == 0
    assert report.route == "direct"
    assert 0 < report.converged <= report.startsRun <= options.starts
    days = [e.days for e in report.extremals]
    assert days == sorted(days)
    assert solution.duration == pytest.approx(reference.duration, rel=SAME_EXTREMAL_TOL)
    assert solution.duration == pytest.approx(days[0], rel=SAME_EXTREMAL_TOL)
    assert len(report.extremals[0].unknowns) == 7


def test_interrupt_stops_a_search_and_the_next_one_runs(lt, tmp_path):
    # LEO -> GEO with J2 takes seconds; a stop request from another thread (as Ctrl-C raises it)
    # ends it. The other thread only runs while the search has released the interpreter.
    definition, context = read(lt, without_guess(LEO_GEO, tmp_path, j2=1.08263e-3))
    timer = threading.Timer(0.3, lt.requestInterrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt), lowthrust.quiet():
            lt.search(definition, context, lt.LtProblemSolution(), False)
    finally:
        timer.cancel()
    assert not lt.interruptRequested()

    definition, context = read(lt, without_guess(GTO_GEO, tmp_path))
    with lowthrust.quiet():
        result, _ = lt.search(definition, context, lt.LtProblemSolution(), False)
    assert result == 0


def test_command_line_searches_a_file_without_a_guess(cli, tmp_path):
    proc = cli("solve", without_guess(GTO_GEO, tmp_path), "--jobs", "2")
    assert proc.returncode == 0, proc.stderr
    assert "by a search (direct route)" in proc.stdout
    assert re.search(r"search +\d+ starts on 2 threads, \d+ converged, \d+ distinct extremals",
                     proc.stdout)
    quiet = cli("solve", without_guess(GTO_GEO, tmp_path), "-q")
    assert quiet.returncode == 0, quiet.stderr
    assert quiet.stdout == ""


def test_command_line_search_on_request_and_its_bad_options(cli, tmp_path):
    proc = cli("solve", GTO_GEO, "--search", "--starts", "8", "--seed", "3", "--report",
               tmp_path / "r.txt", "--trajectory", tmp_path / "t.txt", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert "by a search" in proc.stdout
    assert (tmp_path / "r.txt").exists() and (tmp_path / "t.txt").exists()
    for option, value, fragment in (("--starts", "0", "--starts must be at least 1"),
                                    ("--jobs", "-1", "--jobs must be 0"),
                                    ("--time-limit", "nan", "--time-limit must be 0")):
        bad = cli("solve", GTO_GEO, "--search", option, value, cwd=tmp_path)
        assert bad.returncode == 2, bad.stderr
        assert bad.stderr.count("\n") == 1 and fragment in bad.stderr


def test_optimize_searches_without_a_guess(tmp_path):
    with_guess = lowthrust.optimize(lowthrust.load(GTO_GEO))
    assert with_guess.search is None
    transfer = lowthrust.optimize(lowthrust.load(without_guess(GTO_GEO, tmp_path)), jobs=1)
    assert transfer.search is not None and transfer.search.route == "direct"
    assert transfer.duration_days == pytest.approx(with_guess.duration_days, rel=SAME_EXTREMAL_TOL)
    forced = lowthrust.optimize(lowthrust.load(GTO_GEO), search=True, jobs=2)
    assert forced.search.jobs == 2
    for bad in ({"jobs": -1}, {"jobs": 1.5}, {"search": "yes"}, {"search": False, "jobs": 2}):
        with pytest.raises(ValueError):
            lowthrust.optimize(lowthrust.load(GTO_GEO), **bad)


# ------------------------------------------------------------------------------------------------
# Every front door takes a file without a guess, or --search, the same way: the search's transfer
# with the figures of an ordinary solve, and no word from the reader about the absent guess.

READER_GUESS_LINES = re.compile(r"An error occured|is missing")


def solve_json(cli, *args, cwd):
    proc = cli("solve", *args, "--json", "-", cwd=cwd)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)  # standard output holds the JSON alone


@pytest.mark.parametrize("case", ["--search on a file with a guess", "a file without a guess"])
def test_a_search_writes_the_json_of_a_solve(cli, tmp_path, case):
    ordinary = solve_json(cli, GTO_GEO, cwd=tmp_path)
    if case == "a file without a guess":
        out = tmp_path / "out" / "search.json"
        proc = cli("solve", without_guess(GTO_GEO, tmp_path), "--jobs", "2", "--json", out,
                   cwd=tmp_path)
        assert proc.returncode == 0, proc.stderr
        assert not READER_GUESS_LINES.search(proc.stdout + proc.stderr), proc.stdout
        found = json.loads(out.read_text())
    else:
        found = solve_json(cli, GTO_GEO, "--search", "--jobs", "2", cwd=tmp_path)
    assert set(found) == set(ordinary) | {"search"}
    assert set(found["convergence"]) == set(ordinary["convergence"])
    assert found["constraint"] == "C_ORBIT" and found["convergence"]["newton_code"] == 0
    # One extremal: the search's shortest is the bundled guess's transfer.
    assert found["duration_days"] == pytest.approx(ordinary["duration_days"],
                                                   rel=SAME_EXTREMAL_TOL)
    np.testing.assert_allclose(found["unknowns"], ordinary["unknowns"], atol=1e-5)
    search = found["search"]
    assert search["route"] == "direct" and 0 < search["converged"] <= search["starts"]
    assert search["extremals"][0]["days"] == pytest.approx(found["duration_days"],
                                                           rel=SAME_EXTREMAL_TOL)


def test_verify_searches_solves_and_flies_a_file_without_a_guess(cli, tmp_path):
    problem = without_guess(GTO_GEO, tmp_path)
    proc = cli("verify", problem, "--jobs", "2", "--mode", "averaged", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert not READER_GUESS_LINES.search(proc.stdout + proc.stderr), proc.stdout
    for row in ("mean, middle of the last revolution", "osculating at arrival vs target",
                "time [days] (flown = solved)"):
        assert row in proc.stdout
    flown = json.loads(cli("verify", problem, "--jobs", "2", "--mode", "averaged", "--json",
                           "-", cwd=tmp_path).stdout)
    assert flown["search"]["route"] == "direct"
    assert flown["duration_days"] == pytest.approx(flown["search"]["extremals"][0]["days"],
                                                   rel=SAME_EXTREMAL_TOL)
    # The averaged flight of this transfer misses the mean a by 2.3e-5 (README); 1e-3 tells a
    # flown solution from a flown wrong one.
    assert abs(flown["mean_miss"]["a_relative"]) < 1e-3


@pytest.mark.parametrize("args, fragment", [
    (("verify", "{nog}", "--no-solve"), "gives no guess"),
    (("propagate", "{nog}", "--trajectory", "t.txt"), "gives no guess"),
    (("verify", "{nog}", "--no-solve", "--search"), "give one of them"),
    (("solve", "{partial}"), "<initguess>/<costate_hx> is missing; --lenient reads the file"),
])
def test_what_needs_a_guess_says_so_and_a_partial_guess_is_refused(cli, tmp_path, args,
                                                                    fragment):
    nog = without_guess(GTO_GEO, tmp_path)
    partial = tmp_path / "partial.xml"
    partial.write_text(re.sub(r"<costate_hx>[^<]*</costate_hx>", "",
                              open(GTO_GEO).read()))
    proc = cli(*(a.format(nog=nog, partial=partial) for a in args), cwd=tmp_path)
    assert proc.returncode == 2, proc.stderr
    assert proc.stderr.count("\n") == 1 and fragment in proc.stderr, proc.stderr


def test_load_and_sweep_take_a_file_without_a_guess_silently(lt, cli, tmp_path, caplog):
    problem = without_guess(GTO_GEO, tmp_path)
    with caplog.at_level(logging.DEBUG, logger="lowthrust"):
        loaded = lowthrust.load(problem)
    assert [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING] == []
    assert lowthrust.checks.read_problem(problem)[2] == []
    assert not lt.hasGuess(loaded.context)

    out = tmp_path / "sweep.csv"
    proc = cli("sweep", problem, "--vary", "thrust=0.35", "-o", out, "--jobs", "1",
               cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert not READER_GUESS_LINES.search(proc.stdout + proc.stderr), proc.stderr
    row = dict(zip(*(line.split(",") for line in out.read_text().splitlines())))
    assert row["code"] == "0" and row["start"] == "search"


def test_optimize_falls_back_to_the_search_quietly_when_a_guess_fails(lt, tmp_path, caplog):
    problem = lowthrust.load(without_guess(GTO_GEO, tmp_path))
    # Zero costates leave the thrust direction undefined: this guess cannot converge.
    bad = [0.0] * 6 + [0.9]
    with caplog.at_level(logging.DEBUG, logger="lowthrust"):
        transfer = lowthrust.optimize(problem, guess=bad, jobs=2)
    assert transfer.search is not None
    assert transfer.to_dict()["search"]["route"] == "direct"
    assert [r.getMessage() for r in caplog.records if r.levelno > logging.DEBUG] == []
    assert any("Command contains NaN" in r.getMessage() for r in caplog.records)
    # A problem with a guess of its own does not search: the failure is the answer.
    own = lowthrust.load(GTO_GEO)
    own.context.initGuessMultiStart = False  # the file's random restarts would find the transfer
    with pytest.raises(lowthrust.SolveError, match="last Newton solver code"), lowthrust.quiet():
        lowthrust.optimize(own, guess=bad)
