"""The verification flight: python3 -m lowthrust verify and Transfer.verify()."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import EXAMPLES, PACKAGE_PARENT

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
LEO_GEO = os.path.join(EXAMPLES, "leo_geo.xml")
MISS_KEYS = {"a_km", "a_relative", "e", "i_deg"}


def one_line_error(proc, code):
    assert proc.returncode == code, proc.stderr
    lines = proc.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("lowthrust: error: "), proc.stderr
    assert "Traceback" not in proc.stderr + proc.stdout
    return lines[0]


def edited(tmp_path, source, old, new, name="p.xml"):
    path = tmp_path / name
    text = open(source).read()
    assert re.search(old, text), old
    path.write_text(re.sub(old, new, text))
    return path


def test_verify_writes_the_table_the_json_and_the_plot(cli, lt, tmp_path):
    shutil.copy(GTO_GEO, tmp_path / "p.xml")
    proc = cli("verify", "p.xml", "--report", "out/misses.txt", "--json", "out/v.json",
               "--plot", "out/v.png", "-q", cwd=tmp_path)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "", "")
    # Only the three outputs: the solve writes none of the file's own.
    assert sorted(os.listdir(tmp_path)) == ["out", "p.xml"]
    assert sorted(os.listdir(tmp_path / "out")) == ["misses.txt", "v.json", "v.png"]
    figures = json.loads((tmp_path / "out" / "v.json").read_text())
    for key in ("mean_miss", "final_osculating_miss", "largest_mean_miss", "quadrature_miss"):
        assert MISS_KEYS <= set(figures[key]), key
    assert set(figures["flights"]) == {"averaged", "indirect"}
    assert figures["mode"] == "averaged"
    eps = figures["thrust_ratio"]
    # The mean a of the last revolution within the thrust ratio of the averaged a; time and
    # propellant of the flight are those of the solve (the mass rate is constant).
    assert abs(figures["mean_miss"]["a_relative"]) < eps
    assert figures["propellant_kg"] == pytest.approx(figures["averaged_propellant_kg"], abs=1e-6)
    assert figures["longitude_rad"] == pytest.approx(figures["averaged_longitude_rad"], rel=1e-2)
    table = (tmp_path / "out" / "misses.txt").read_text()
    assert "mean, middle of the last revolution" in table and "indirect" in table
    assert (tmp_path / "out" / "v.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_verify_default_output_and_json_on_stdout(cli, lt, tmp_path):
    proc = cli("verify", GTO_GEO, "--mode", "averaged", cwd=tmp_path)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    assert "lowthrust: flew" in proc.stdout and "osculating at arrival vs target" in proc.stdout
    assert "Solving" not in proc.stdout  # the library's progress lines only at -v
    # --json - is the whole output; --no-solve flies the file's guess (here close to the solution).
    proc = cli("verify", GTO_GEO, "--no-solve", "--mode", "indirect", "--json", "-", cwd=tmp_path)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    figures = json.loads(proc.stdout)
    assert figures["mode"] == "indirect" and list(figures["flights"]) == ["indirect"]
    assert figures["unknowns"][6] == pytest.approx(0.9)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("args, fragment", [
    (("--report", "{problem}"), "is the problem file"),
    (("--json", "a.json", "--plot", "a.json"), "are the same file"),
    (("--points-per-revolution", "0"), "--points-per-revolution must be at least 1"),
    (("--mode", "sideways"), "invalid choice"),
    (("--plot", "{tmp}/p.xml/f.png"), "cannot create the folder"),
    (("--no-solve", "--points-per-revolution", "100000"), "lower --points-per-revolution to 7265"),
])
def test_verify_refuses_bad_arguments_before_flying(cli, lt, tmp_path, args, fragment):
    problem = shutil.copy(GTO_GEO, tmp_path / "p.xml")
    args = [a.format(problem=problem, tmp=tmp_path) for a in args]
    line = one_line_error(cli("verify", problem, *args, cwd=tmp_path), 2)
    assert fragment in line
    assert sorted(os.listdir(tmp_path)) == ["p.xml"]


def test_verify_failures_are_one_line(cli, lt, tmp_path):
    path = edited(tmp_path, GTO_GEO, "<nrev>[^<]*</nrev>", "<nrev>-1</nrev>")
    assert "must be positive, got -1" in one_line_error(cli("verify", path, "--no-solve"), 2)
    # A guess that drives the orbit out of the domain: the flight fails (exit 1), no output.
    path = edited(tmp_path, GTO_GEO, "<costate_ex>0.7<", "<costate_ex>-1.0<")
    text = path.read_text()
    for old, new in (("<costate_sma>0.7<", "<costate_sma>0.0<"), ("<nrev>0.9<", "<nrev>3.0<"),
                     ("<costate_hx>-0.3<", "<costate_hx>0.0<"),
                     ("<costate_mass>-0.7<", "<costate_mass>-0.5<")):
        text = text.replace(old, new)
    path.write_text(text)
    proc = cli("verify", path, "--no-solve", "--mode", "indirect", "--json", tmp_path / "v.json",
               cwd=tmp_path)
    assert "the indirect flight failed" in one_line_error(proc, 1)
    assert sorted(os.listdir(tmp_path)) == ["p.xml"]


def test_ctrl_c_stops_a_long_flight_and_leaves_no_output(lt, tmp_path):
    # LEO to GEO at 0.5 mN from the file's guess: 850,000 revolutions, about 7 s of flight on an
    # idle machine, so that the interrupt 1.5 s in finds it flying.
    problem = edited(tmp_path, LEO_GEO, "<thrust>[^<]*</thrust>", "<thrust>0.0005</thrust>")
    env = dict(os.environ,
               PYTHONPATH=PACKAGE_PARENT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    child = subprocess.Popen([sys.executable, "-m", "lowthrust", "verify", str(problem), "-q",
                              "--no-solve", "--mode", "indirect", "--points-per-revolution", "1",
                              "--json", "v.json"],
                             cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    time.sleep(1.5)
    assert child.poll() is None, child.communicate()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=5)  # a hang guard on a shared machine
    assert child.returncode == 130, err
    assert err.strip().splitlines() == ["lowthrust: interrupted"]
    assert sorted(os.listdir(tmp_path)) == ["p.xml"]


def test_transfer_verify_returns_the_figures_and_the_flown_trajectory(lt, tmp_path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import lowthrust

    transfer = lowthrust.optimize(lowthrust.load(GTO_GEO))
    flight = transfer.verify()
    assert flight.mode == "averaged"
    assert MISS_KEYS <= set(flight.figures["mean_miss"])
    frame = flight.trajectory
    for column in ("t", "a_km", "e", "i_deg", "L_rad", "mass_kg", "averaged_a_km", "averaged_e"):
        assert column in frame.columns
    # About 20 rows per revolution, from the start to the arrival, in time order.
    assert len(frame) == pytest.approx(20 * flight.figures["revolutions"], rel=0.02)
    assert frame["t"].is_monotonic_increasing
    assert frame["t"].iloc[-1] == pytest.approx(transfer.duration_days, rel=1e-6)
    assert frame["mass_kg"].iloc[-1] == pytest.approx(transfer.final_mass_kg, abs=1e-3)
    # The osculating a oscillates about the averaged one by a fraction of the thrust ratio ...
    eps = flight.figures["thrust_ratio"]
    ratio = frame["a_km"] / frame["averaged_a_km"] - 1
    assert ratio.abs().max() < 10 * eps
    # ... and the mean over each revolution follows it closely.
    assert flight.means["a_relative_miss"].abs().max() < eps
    indirect = transfer.verify(mode="indirect", points_per_revolution=5)
    assert indirect.mode == "indirect" and len(indirect.trajectory) < len(frame)
    figure, axes = plt.subplots(3, 1)
    assert list(flight.plot(ax=axes)) == list(axes)
    plt.close(figure)
    with pytest.raises(ValueError, match="mode must be one of"):
        transfer.verify(mode="sideways")


@pytest.mark.parametrize("example, mode, refused", [
    ("gto_geo_eclipse.xml", "indirect", "cannot cross the Earth's shadow"),
    ("gto_geo_eclipse.xml", "both", "cannot cross the Earth's shadow"),
    ("gto_geo_propellant.xml", "indirect", "minimum-propellant transfer flies in mode 'averaged'"),
    ("gto1_power.xml", "indirect", "a power that changes with time"),
])
def test_a_mode_that_cannot_fly_the_problem_is_refused_before_solving(cli, tmp_path, example,
                                                                      mode, refused):
    start = time.perf_counter()
    proc = cli("verify", os.path.join(EXAMPLES, example), "--mode", mode, cwd=tmp_path)
    assert f"--mode {mode}: " in one_line_error(proc, 2) and refused in proc.stderr
    assert time.perf_counter() - start < 10  # no solve: a solve of these takes longer


def test_the_default_mode_flies_an_eclipse_transfer_and_prints_only_computed_figures(cli, lt,
                                                                                     tmp_path):
    proc = cli("verify", os.path.join(EXAMPLES, "gto_geo_eclipse.xml"), cwd=tmp_path)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    assert "(averaged)" in proc.stdout and "quadrature error" not in proc.stdout
    proc = cli("verify", GTO_GEO, "--no-solve", "--mode", "averaged", "--resolved-nodes", "48",
               cwd=tmp_path)
    assert "quadrature error of the averaged solution" in proc.stdout


def test_transfer_verify_refuses_the_indirect_flight_through_the_shadow(lt):
    import lowthrust
    transfer = lowthrust.optimize(lowthrust.load(os.path.join(EXAMPLES, "gto_geo_eclipse.xml")))
    with pytest.raises(ValueError, match="cannot cross the Earth's shadow"):
        transfer.verify(mode="indirect")
    assert transfer.verify(points_per_revolution=2).mode == "averaged"
