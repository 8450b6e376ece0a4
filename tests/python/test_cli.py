"""The command line python3 -m lowthrust: plotting and every kind of bad input.

The end-to-end solve and propagate runs on the bundled examples are in test_end_to_end.py.
"""
import json
import os
import re
import shutil

import pytest

from conftest import EXAMPLES
from trajfile import write_keplerian

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")


def assert_one_line_error(proc, *fragments, code=2):
    assert proc.returncode == code, proc.stderr
    lines = proc.stderr.splitlines()
    assert len(lines) == 1, proc.stderr
    assert lines[0].startswith("lowthrust: error: ")
    assert "Traceback" not in proc.stderr + proc.stdout
    for fragment in fragments:
        assert fragment in lines[0]


def test_plot_command_writes_the_figure(cli, tmp_path):
    trajectory = write_keplerian(tmp_path / "t.txt")
    proc = cli("plot", trajectory, "-o", tmp_path / "f.png")
    assert proc.returncode == 0, proc.stderr
    assert (tmp_path / "f.png").read_bytes()[:4] == b"\x89PNG"


def test_plot_command_bad_inputs(cli, tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("%\n% t (MJD) p[DU] ex[-] ey[-] hx[-] hy[-] L[rad] mass[kg]\n1 2 nan?\n")
    good = write_keplerian(tmp_path / "good.txt")
    assert_one_line_error(cli("plot", tmp_path / "none.txt", "-o", tmp_path / "f.png"),
                          "cannot read trajectory file", "No such file")
    assert_one_line_error(cli("plot", bad, "-o", tmp_path / "f.png"), "line 3")
    # A missing folder is created; one that cannot be (below a file) is an error.
    assert_one_line_error(cli("plot", good, "-o", good / "f.png"),
                          "cannot create the folder")
    assert_one_line_error(cli("plot", good, "-o", tmp_path / "f.unknownformat"),
                          "cannot write the figure")
    assert_one_line_error(cli("plot", good, "-o", tmp_path / "f.png", "--mu", "0"),
                          "--mu must be a positive gravitational parameter")
    assert_one_line_error(cli("plot", good, "-o", tmp_path / "f.png", "--mu", "earth"),
                          "argument --mu: invalid float value")


@pytest.mark.parametrize("args,fragment", [
    ((), "required"),
    (("fly", "x.xml"), "invalid choice"),
    (("solve",), "required"),
    (("plot", "t.txt"), "-o"),
    (("solve", "x.xml", "--bogus"), "unrecognized arguments"),
])
def test_command_line_mistakes(cli, args, fragment):
    assert_one_line_error(cli(*args), fragment)


def edited_example(tmp_path, pattern, new, name="problem.xml"):
    """The bundled GTO -> GEO problem with the first match of the regular expression replaced."""
    with open(GTO_GEO) as stream:
        text = stream.read()
    edited, count = re.subn(pattern, new, text, count=1)
    assert count == 1, pattern
    path = tmp_path / name
    path.write_text(edited)
    return path


@pytest.mark.parametrize("command", ["solve", "propagate"])
@pytest.mark.parametrize("old,new,fragments", [
    (None, None, ("cannot read problem file", "No such file")),
    ("</problem>", "</problme>", ("not a well-formed XML file", "mismatched tag")),
    ("<thrust>[^<]*</thrust>", "<thrust>0.35 N</thrust>", ("<spacecraft>/<thrust>", "0.35 N")),
    ("<mu>[^<]*</mu>", "<mu>abc</mu>", ("<dynamics>/<mu>: 'abc' is not a number",)),
    ("<Isp>[^<]*</Isp>", "", ("<spacecraft>/<Isp> is missing",)),
    ("<thrust>[^<]*</thrust>", "<thrust>1e400</thrust>", ("<spacecraft>/<thrust>: the number "
                                                          "'1e400' is out of range",)),
])
def test_bad_problem_files_before_the_library(cli, tmp_path, command, old, new, fragments):
    path = tmp_path / "absent.xml" if old is None else edited_example(tmp_path, old, new)
    assert_one_line_error(cli(command, path), *fragments)


@pytest.mark.parametrize("old,new,fragments", [
    ('<orbit type="[A-Z]+">', '<orbit type="POLAR">',
     ("Orbit type is not properly defined: POLAR",)),
    ('<terminal_constraint type="[A-Z_]+"/>', '<terminal_constraint type="SMA_EX_EY_INC"/>',
     ("Target/type type is not properly defined: SMA_EX_EY_INC",)),
    ("<mu>[^<]*</mu>", "<mu>-3.986004418e14</mu>",
     ("<dynamics>/<mu>: the gravitational parameter must be positive",)),
    ("<thrust>[^<]*</thrust>", "<thrust>0</thrust>", ("<spacecraft>/<thrust> must be positive",)),
    ("<hp>[^<]*</hp>", "<hp>99000000</hp>", ("<orbit>/<hp>: the periapsis altitude",)),
    # A hyperbolic target: the orbit classes refuse it (and print a "cause:" line of their own on
    # standard error, which the command line holds back).
    ("<ex>[^<]*</ex>", "<ex>1.5</ex>", ("sma should be < 0 if e > 1",)),
])
def test_bad_problem_values_read_by_the_library(cli, lt, tmp_path, old, new, fragments):
    path = edited_example(tmp_path, old, new)
    assert_one_line_error(cli("solve", path), *fragments)


def test_unwritable_output_is_refused_before_solving(cli, lt, tmp_path):
    shutil.copy(GTO_GEO, tmp_path / "p.xml")
    proc = cli("solve", tmp_path / "p.xml", "--report", tmp_path / "p.xml" / "r.txt")
    assert_one_line_error(proc, "cannot write the report file", "cannot create the folder")
    assert "Solving" not in proc.stdout


def test_propagate_needs_a_trajectory_file_and_a_positive_length(cli, lt, tmp_path):
    path = edited_example(tmp_path, "<ephemerides[^>]*/>(.|\n)*<print_costate>[^<]*</print_costate>",
                          "")
    assert_one_line_error(cli("propagate", path), "names no trajectory file")
    path = edited_example(tmp_path, "<nrev>[^<]*</nrev>", "<nrev>-1</nrev>")
    assert_one_line_error(cli("propagate", path), "<initguess>/<nrev> of the guess must be "
                                                  "positive, got -1")


def test_solve_refuses_a_transfer_of_negative_length(lt, monkeypatch, capsys, tmp_path):
    # A zero of the shooting function with theta < 0 is the transfer flown backwards in time (the
    # mass grows); the command line must not report it as a solution.
    import lowthrust
    from lowthrust import cli as cli_module

    backward = {"unknowns": [0.7, 0.7, 0.0, -0.3, 0.0, -0.7, -0.9], "duration_days": -103.0,
                "dv_m_s": -2210.0, "revolutions": -143.0, "longitude_rad": -900.0}
    monkeypatch.setattr(lowthrust._main, "solveTransfer",
                        lambda d, c, verbose: (0, "", json.dumps(backward), 0, 40, ""))
    shutil.copy(GTO_GEO, tmp_path / "p.xml")
    monkeypatch.chdir(tmp_path)
    assert cli_module.main(["solve", "-q", "p.xml"]) == 1
    err = capsys.readouterr().err.splitlines()
    assert err == ["lowthrust: error: p.xml: the solver converged to a transfer of negative length "
                   "(theta=-0.9, -103.000 days), which is not a physical solution; try another "
                   "initial guess"]


def test_output_levels_of_solve_and_propagate(cli, lt, tmp_path):
    # -q: nothing at all; default: the summary (and warnings); -v: the library's own lines and the
    # Newton monitor as well (raised to one line per iteration when the file asks for none).
    monitored = edited_example(tmp_path, "<verbose>0</verbose>", "<verbose>3</verbose>",
                               name="monitored.xml")
    for args in [("solve", GTO_GEO, "-q"),
                 ("propagate", GTO_GEO, "--trajectory", "t.txt", "-q")]:
        proc = cli(*args, cwd=tmp_path)
        assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", ""), args
    default = cli("solve", monitored, cwd=tmp_path)
    verbose = cli("solve", monitored, "-v", cwd=tmp_path)
    raised = cli("solve", GTO_GEO, "-v", cwd=tmp_path)
    for proc in (default, verbose, raised):
        assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
        assert "lowthrust: solved" in proc.stdout
    assert default.stdout.startswith("lowthrust: solved")  # the library's texts only at -v
    assert "Solving...\n" in verbose.stdout and "Initializing Dynamics" in verbose.stdout
    assert "Normf" not in default.stdout
    assert "Normf" in verbose.stdout and "Normf" in raised.stdout
    # -v only adds lines.
    more = iter(verbose.stdout.splitlines())
    assert all(any(line == extra for extra in more) for line in default.stdout.splitlines())
    assert_one_line_error(cli("solve", GTO_GEO, "-q", "-v"), "not allowed with")


@pytest.mark.parametrize("fails", [False, True])
def test_library_stderr_is_held_back_and_dropped_on_failure(lt, monkeypatch, capsys, tmp_path,
                                                            fails):
    import lowthrust
    from lowthrust import cli as cli_module, log

    real = lowthrust._main.readXmlChecked

    def read(path):
        log._forward(log.WARNING, log.STDERR, "cause: a diagnostic\n")  # as the library's sink
        if fails:
            raise RuntimeError("the reader failed")
        return real(path)

    monkeypatch.setattr(lowthrust._main, "readXmlChecked", read)
    shutil.copy(GTO_GEO, tmp_path / "p.xml")
    monkeypatch.chdir(tmp_path)
    threshold = lt.getLogLevel()
    code = cli_module.main(["propagate", "p.xml", "--trajectory", "t.txt"])
    out, err = capsys.readouterr()
    if fails:
        assert (code, err) == (2, "lowthrust: error: p.xml: the reader failed\n")
    else:
        assert (code, err) == (0, "cause: a diagnostic\n")
        assert out == "lowthrust: trajectory written to t.txt\n"  # the library's lines at -v
    # The package's console and threshold are back.
    assert log.CONSOLE_HANDLER in log.logger.handlers and len(log.logger.handlers) == 1
    assert lt.getLogLevel() == threshold


def test_command_line_leaves_the_file_descriptors_alone():
    from lowthrust import cli as cli_module

    folder = os.path.dirname(cli_module.__file__)
    for module in os.listdir(folder):
        if module.endswith(".py"):
            with open(os.path.join(folder, module)) as stream:
                source = stream.read()
            for name in ("os.dup", "dup2", "ctypes"):
                assert name not in source, module
