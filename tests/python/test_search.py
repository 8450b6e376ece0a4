"""The solve without a guess: lowthrust.search from Python, Ctrl-C during a search, and the
command line's --search and its automatic use for a problem file without a guess."""
import os
import re
import threading

import lowthrust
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
    text = re.sub(r'<ephemerides filename="[^"]*"/>', "", text)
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
