"""The library's messages in Python: the sink of _main, the "lowthrust" logger, quiet() and
set_log_level()."""
import logging
import os
import subprocess
import sys
import textwrap

import pytest

import lowthrust
from conftest import EXAMPLES, PACKAGE_PARENT

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
SEVEN = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]


@pytest.fixture
def log_state(lt):
    """Puts the logger, the library's threshold and the package's sink back after the test."""
    logger = logging.getLogger("lowthrust")
    level, handlers, threshold = logger.level, list(logger.handlers), lt.getLogLevel()
    yield logger
    logger.setLevel(level)
    logger.handlers[:] = handlers
    lt.setLogLevel(threshold)
    lowthrust.log.install()


def library_records(caplog):
    return [r for r in caplog.records if r.name == "lowthrust"]


def test_a_solve_reaches_logging_and_the_console_unchanged(lt, caplog, capsys, tmp_path):
    with caplog.at_level(logging.DEBUG, logger="lowthrust"):
        d, c = lt.readXml(GTO_GEO)
        c.outputFilename = str(tmp_path / "t.txt")
        c.reportFilename = ""
        c.verbose = 2  # the Newton monitor, one line per iteration
        assert lt.solve(d, c, lt.LtProblemSolution(), True) == 0
    records = library_records(caplog)
    levels = {r.getMessage(): r.levelno for r in records}
    assert levels["   filename: gto_geo_trajectory.txt"] == logging.INFO  # the reader
    for message in ("Initializing Dynamics...", "Solving...", "Writing trajectory to file"):
        assert levels[message] == logging.INFO, message
    # A message printed piece by piece is one record, without its final newline only.
    summary = next(r.getMessage() for r in records if r.getMessage().startswith("Solution:\n"))
    assert summary.splitlines()[-1].startswith("   dv        = ")
    assert all(r.lowthrust_newline and not r.getMessage().endswith("\n") for r in records)
    assert {r.lowthrust_stream for r in records} == {lowthrust.log.STDOUT}
    # The Newton monitor is the debug level.
    assert any("Normf" in r.getMessage() and r.levelno == logging.DEBUG for r in records)
    # The application (here pytest's caplog) configured logging: the records reach its handlers
    # only, and the package's console handler prints nothing more.
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("value,level,lines", [
    (SEVEN, logging.INFO, ["all_elements_convertible OK", "check"]),
    ("1234567", logging.WARNING, ["from_python_sequence fail"]),
    (SEVEN[:6] + ["x"], logging.WARNING, ["all_elements_convertible FAIL",
                                          "from_python_sequence fail (all_elements_convertible)"]),
])
def test_converter_verdicts_have_levels(lt, caplog, value, level, lines):
    c = lt.LtProblemContext()
    with caplog.at_level(logging.DEBUG, logger="lowthrust"):
        try:
            c.initguess = value
        except TypeError:
            pass
    records = library_records(caplog)
    assert [r.getMessage() for r in records] == lines
    assert {r.levelno for r in records} == {level}


def test_set_log_level_filters_in_the_library_and_the_logger(lt, log_state, caplog):
    for level, logger_level, threshold in [
            (logging.DEBUG, logging.DEBUG, 3), ("info", logging.INFO, 2), (15, 15, 2),
            ("WARNING", logging.WARNING, 1), (logging.ERROR, logging.ERROR, 0),
            ("critical", logging.CRITICAL, -1)]:
        lowthrust.set_log_level(level)
        assert (log_state.level, lt.getLogLevel()) == (logger_level, threshold), level
    lowthrust.set_log_level("warning")
    c = lt.LtProblemContext()
    c.initguess = SEVEN  # information: filtered
    with pytest.raises(TypeError):
        c.initguess = "1234567"  # a warning: passes
    assert [r.getMessage() for r in library_records(caplog)] == ["from_python_sequence fail"]
    for bad, error in [("loud", ValueError), (-10, ValueError), (2.5, TypeError),
                       (True, TypeError)]:
        with pytest.raises(error):
            lowthrust.set_log_level(bad)
    assert lt.getLogLevel() == 1 and log_state.level == logging.WARNING  # untouched by bad calls


def test_quiet_silences_and_restores_also_on_error(lt, log_state, caplog, capfd):
    lt.setLogLevel(2)
    c = lt.LtProblemContext()
    with pytest.raises(TypeError):
        with lowthrust.quiet():
            assert lt.getLogLevel() == -1
            with lowthrust.quiet():
                c.initguess = SEVEN
            assert lt.getLogLevel() == -1
            c.initguess = "1234567"
    assert lt.getLogLevel() == 2
    assert library_records(caplog) == [] and capfd.readouterr() == ("", "")


def run_python(code, cwd):
    path = os.pathsep.join(filter(None, [PACKAGE_PARENT, os.environ.get("PYTHONPATH")]))
    env = dict(os.environ, PYTHONPATH=path)
    return subprocess.run(["/usr/bin/python3", "-c", textwrap.dedent(code)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=600)


def test_quiet_leaves_the_file_descriptors_empty(lt, tmp_path):
    # Read, solve with every message turned on and propagate, all inside quiet(): nothing may reach
    # file descriptors 1 and 2, whichever way the library writes.  After the block, a converter
    # message shows that the output comes back.
    proc = run_python(f"""
        import lowthrust
        with lowthrust.quiet():
            d, c = lowthrust.readXml({GTO_GEO!r})
            c.verbose = 3
            assert lowthrust.solve(d, c, lowthrust.LtProblemSolution(), True) == 0
            assert lowthrust.propagate(d, c, True, None) > 0
            try:
                lowthrust.readXml("absent.xml")
            except RuntimeError:
                pass
        c.initguess = [0.0] * 7
    """, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert (proc.stdout, proc.stderr) == ("all_elements_convertible OK\ncheck\n", "")
    assert sorted(os.listdir(tmp_path)) == ["gto_geo_report.txt", "gto_geo_trajectory.txt"]


def test_log_sink_of_the_module(lt, log_state, capfd):
    received = []
    lt.setLogSink(lambda level, stream, text: received.append((level, stream, text)))
    c = lt.LtProblemContext()
    with pytest.raises(TypeError):
        c.initguess = "1234567"
    assert received == [(1, 1, "from_python_sequence fail\n")]

    # A sink that raises loses its message, reported as unraisable; the call goes on.
    reported = []
    lt.setLogSink(lambda level, stream, text: 1 / 0)
    hook, sys.unraisablehook = sys.unraisablehook, reported.append
    try:
        c.initguess = SEVEN
    finally:
        sys.unraisablehook = hook
    assert c.initguess == SEVEN
    assert [type(r.exc_value) for r in reported] == [ZeroDivisionError] * 2

    # None: the console again, straight to the file descriptor.
    lt.setLogSink(None)
    capfd.readouterr()
    c.initguess = SEVEN
    assert capfd.readouterr() == ("all_elements_convertible OK\ncheck\n", "")
    with pytest.raises(TypeError, match="callable or None"):
        lt.setLogSink(42)
    with pytest.raises(ValueError, match="between -1 .* and 3"):
        lt.setLogLevel(4)


def test_console_handler_can_be_removed(lt, log_state, capsys, caplog):
    log_state.removeHandler(lowthrust.log.CONSOLE_HANDLER)
    lt.LtProblemContext().initguess = SEVEN
    assert capsys.readouterr() == ("", "")
    assert [r.getMessage() for r in library_records(caplog)] == ["all_elements_convertible OK",
                                                                 "check"]


@pytest.mark.parametrize("raw, meaning", [
    ("Warning: No quadratic or superlinear convergence established yet\n        your solution "
     "may perhaps may be less accurate as indicated by the standard error estimate\n",
     "the solution may be less accurate"),
    (" Warning: Monotonicity test failed after;  superlinear convergence was already checked; "
     "RTOL requirement may be too stringent\n", "the Jacobian may be inaccurate; try --search"),
    (" Damping factor has become too small: lambda =   1.00e-04\n", "try --search"),
])
def test_the_newton_solvers_raw_lines_are_said_in_a_sentence_raw_at_debug_only(raw, meaning,
                                                                               caplog):
    from lowthrust import log
    with caplog.at_level(logging.INFO, logger="lowthrust"):
        log.replay([(log.WARNING, 1, raw)])
    assert [r.getMessage() for r in caplog.records] == [log.newton_meaning(raw)]
    assert meaning in caplog.records[0].getMessage() and caplog.records[0].levelname == "WARNING"
    caplog.clear()
    with caplog.at_level(logging.DEBUG, logger="lowthrust"):
        log.replay([(log.WARNING, 1, raw)])
    assert [r.levelname for r in caplog.records] == ["DEBUG", "WARNING"]
    assert caplog.records[0].getMessage() == raw.rstrip("\n")


@pytest.mark.parametrize("reason, expected", [
    ("no solution found (last Newton solver code 3)",
     "no solution found (last Newton solver code 3): the Newton iteration stalled (its damping "
     "factor became too small): the start may be far from a solution; --search or "
     "--retry-failed may find it"),
    ("guess: x (last Newton solver code 2)",
     "guess: x (last Newton solver code 2): the iteration limit <max_iter> was reached; --search "
     "or --retry-failed may find it"),
    ("no start: the file gives no guess (--search finds one)",
     "no start: the file gives no guess (--search finds one)"),
])
def test_a_failed_rows_newton_code_gets_its_meaning_and_a_hint(reason, expected):
    from lowthrust import log
    assert log.explain_failure(reason) == expected
