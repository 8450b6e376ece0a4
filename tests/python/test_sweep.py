"""Sweeps: the grid, the chains, the engines (local processes, a Dask cluster), the results file
with resume, Ctrl-C, and the trade plot."""
import csv
import importlib
import os
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import EXAMPLES, PACKAGE_PARENT

sweep = importlib.import_module("lowthrust.sweep")
sweep_plan = importlib.import_module("lowthrust.sweep.plan")
sweep_results = importlib.import_module("lowthrust.sweep.results")
GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
THRUSTS = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]
# Columns that hold the same numbers on any engine (wall_s is a measured time).
SAME = [c for c in sweep.RESULT_COLUMNS if c != "wall_s"]
# A solve is converged to the file's rtol of 1e-8 on the scaled unknowns; the sweep and a single
# solve reach the same zero from different starts, so the figures agree to about that.
SAME_TRANSFER_RTOL = 1e-8


def _env():
    return dict(os.environ, PYTHONPATH=PACKAGE_PARENT)


def _cli(*args, timeout=120):
    return subprocess.run([sys.executable, "-m", "lowthrust", *args], capture_output=True,
                          text=True, env=_env(), timeout=timeout)


def _main(capsys, *args):
    """The command line in this process: (exit status, stdout, stderr)."""
    from lowthrust import cli

    status = cli.main(list(args))
    out, err = capsys.readouterr()
    return status, out, err


def _rows(path):
    with open(path, newline="") as stream:
        return list(csv.DictReader(stream))


@pytest.mark.parametrize("text, values", [
    ("thrust=0.1:0.5:5", [0.1, 0.2, 0.3, 0.4, 0.5]),   # 0.1 + 2 * 0.1 written as 0.3
    ("Mass=1000,1500", [1000.0, 1500.0]),                # names in any letter case
    ("target.inc=3:3:1", [3.0]),
    ("j2=0,1", [0.0, 1.0]),
])
def test_vary_values(text, values):
    assert sweep.parse_vary(text)[1] == values


@pytest.mark.parametrize("text, message", [
    ("thrust", "--vary expects NAME=VALUES, got 'thrust'"),
    ("voltage=1,2", "unknown parameter 'voltage': one of thrust, mass, isp, j2, start.sma"),
    ("thrust=0.1:1", "--vary thrust: expected start:stop:count or a comma-separated list"),
    ("thrust=0.1:1:x", "the count of start:stop:count must be a whole number, got 'x'"),
    ("thrust=0.1:1:1", "needs a count of at least 2 (1 when start equals stop), got 1"),
    ("thrust=0.1,,2", "--vary thrust: '' is not a number"),
    ("mass=1e400", "'1e400' is not a finite number"),
    ("mass=1000,1000", "the value 1000 is listed twice"),
    ("thrust=-1,1", "--vary thrust: thrust must be positive, got -1 N"),
    ("target.ecc=0.5,1", "target.ecc must lie in [0, 1), got 1"),
    ("start.inc=190", "start.inc must lie in [0, 180] degrees, got 190 deg"),
    ("j2=0.5", "j2 must be 0 (off) or 1 (on), got 0.5"),
])
def test_vary_refused(text, message):
    with pytest.raises(sweep.SweepError) as caught:
        sweep.parse_vary(text)
    assert message in str(caught.value)


def test_chains_cover_the_grid_and_start_near_the_file():
    # 20 thrusts x 3 masses: lines along thrust (the most values), cut into pieces of at most
    # CHAIN_LENGTH points, each running outwards from the value nearest the file's.
    grid = sweep.make_grid({"mass": [1000, 1500, 2000], "thrust": "0.05:1.0:20"})
    nominal = {"thrust": 0.35, "mass": 1500.0}
    chain_list = sweep.chains(grid, nominal)
    every = sorted(i for chain in chain_list for i in chain)
    assert every == list(range(60))
    assert len(chain_list) == 9 and all(len(c) <= sweep.CHAIN_LENGTH for c in chain_list)
    points = sweep.points(grid)
    for chain in chain_list:
        assert len({points[i][0] for i in chain}) == 1  # one mass per chain
        thrusts = [points[i][1] for i in chain]
        distance = [abs(t - 0.35) for t in thrusts]
        assert distance == sorted(distance)
    assert sweep.chains(grid, nominal) == chain_list


def test_thrust_sweep_is_the_individual_solves_on_any_number_of_processes(lt, tmp_path):
    import lowthrust

    one = sweep.sweep(GTO_GEO, {"thrust": THRUSTS}, jobs=1, out=str(tmp_path / "one.csv"))
    two = sweep.sweep(GTO_GEO, {"thrust": THRUSTS}, jobs=2)
    assert list(one.columns) == ["thrust"] + sweep.RESULT_COLUMNS
    assert one[["thrust"] + SAME].equals(two[["thrust"] + SAME])
    assert list(one["thrust"]) == THRUSTS and (one["code"] == 0).all()
    assert set(one["start"]) == {"guess", "neighbour"}
    # Warm starts take fewer residual evaluations (one Newton step) than the solve from the guess.
    warm = one[one["start"] == "neighbour"]["evaluations"]
    cold = one[one["start"] == "guess"]["evaluations"]
    assert len(warm) == 5 and warm.max() < cold.min()
    assert np.all(np.diff(one["duration_days"]) < 0)
    problem = lowthrust.load(GTO_GEO)
    for _, row in one.iterrows():
        problem.definition.spacecraft.propulsion.Fth = row["thrust"]
        alone = lowthrust.optimize(problem, search=False)
        for column, value in (("duration_days", alone.duration_days), ("dv", alone.dv),
                              ("propellant_kg", alone.propellant_kg),
                              ("revolutions", alone.revolutions)):
            assert row[column] == pytest.approx(value, rel=SAME_TRANSFER_RTOL), column
    # The file holds the same rows, in the order they completed.
    written = sorted(_rows(tmp_path / "one.csv"), key=lambda r: float(r["thrust"]))
    assert [float(r["duration_days"]) for r in written] == list(one["duration_days"])


def test_impossible_point_is_a_row_and_the_sweep_goes_on(lt, tmp_path):
    # Isp 20 s: the transfer burns more than the spacecraft holds; no start solves it.
    frame = sweep.sweep(GTO_GEO, {"isp": [20, 1800, 3000]}, jobs=1)
    assert list(frame["code"]) == [sweep.FAILED, 0, 0]
    assert frame["error"][0].startswith("from the neighbour: no solution found (last Newton "
                                        "solver code")
    assert "; from the guess: no solution found" in frame["error"][0]
    assert np.isnan(frame["duration_days"][0]) and frame["start"][0] == ""
    # The failed point's two starts spent evaluations, counted as a solved point's are (a guess
    # that burns more than the spacecraft holds fails at its first evaluation).
    assert frame["evaluations"][0] >= 2 and frame["evaluations"][1] > 0
    assert frame["propellant_kg"][2] < frame["propellant_kg"][1]  # a higher Isp burns less
    # 200 N on 1500 kg: refused by the physical checks before any solve.
    frame = sweep.sweep(GTO_GEO, {"thrust": [0.35, 200]}, jobs=1)
    assert list(frame["code"]) == [0, sweep.REFUSED]
    assert frame["error"][1].startswith("<spacecraft>/<thrust>: 200 N on 1500 kg is ")


def _crash_at_second_thrust(task):
    if task.values == (0.2,):
        os._exit(3)  # the worker dies as a segmentation fault would end it
    return sweep.solve_point(task)


def test_a_dying_worker_loses_its_point_only(lt):
    grid = sweep.make_grid({"thrust": THRUSTS})
    outcome = sweep.run(GTO_GEO, grid, jobs=2, task_function=_crash_at_second_thrust)
    rows = outcome.rows
    assert [r["code"] for r in rows] == [0, sweep.LOST, 0, 0, 0, 0]
    assert rows[1]["error"] == "the worker process died while solving this point"
    expected = sweep.to_frame(sweep.run(GTO_GEO, grid, jobs=2))
    assert rows[3]["duration_days"] == expected["duration_days"][3]


def test_interrupted_sweep_resumes_with_every_point_once(lt, tmp_path):
    out = tmp_path / "r.csv"
    args = [GTO_GEO, "--vary", "isp=1500:3000:12", "--vary", "thrust=0.2:0.5:10", "-o", str(out),
            "--jobs", "2", "-q"]
    # Its own session, so that SIGINT goes to the whole group as Ctrl-C in a terminal does.
    process = subprocess.Popen([sys.executable, "-m", "lowthrust", "sweep", *args], env=_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if out.exists() and out.read_text().count("\n") > 10:
                break
            time.sleep(0.01)
        os.killpg(process.pid, signal.SIGINT)
        _, stderr = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
    assert process.returncode == 130, stderr
    assert stderr == "lowthrust: interrupted\n"
    first = _rows(out)
    assert 10 <= len(first) < 120
    again = _cli("sweep", *args, "--resume")
    assert again.returncode == 0, again.stderr
    rows = _rows(out)
    keys = [(r["isp"], r["thrust"]) for r in rows]
    assert len(rows) == 120 and len(set(keys)) == 120
    assert rows[:len(first)] == first and all(r["code"] == "0" for r in rows)


@pytest.fixture
def dask_scheduler(tmp_path):
    """A Dask scheduler and one single-thread worker on free ports of 127.0.0.1."""
    def free_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    log = open(tmp_path / "dask.log", "w", buffering=1)
    started = []
    try:
        started.append(subprocess.Popen(
            ["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard"],
            env=_env(), stdout=log, stderr=subprocess.STDOUT))
        started.append(subprocess.Popen(
            ["dask", "worker", address, "--nthreads", "1", "--no-nanny", "--no-dashboard",
             "--host", "127.0.0.1"], env=_env(), stdout=log, stderr=subprocess.STDOUT))
        # Ready once the scheduler has registered the worker (a sweep would wait for it forever).
        deadline = time.monotonic() + 90
        while "Register worker" not in (tmp_path / "dask.log").read_text():
            assert all(p.poll() is None for p in started), (tmp_path / "dask.log").read_text()
            assert time.monotonic() < deadline, (tmp_path / "dask.log").read_text()
            time.sleep(0.1)
        yield address
    finally:
        for process in reversed(started):
            process.terminate()
        for process in reversed(started):
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        log.close()


def test_dask_cluster_gives_the_same_rows(lt, tmp_path, dask_scheduler, capsys):
    out = tmp_path / "dask.csv"
    status, stdout, stderr = _main(capsys, "sweep", GTO_GEO, "--vary", "thrust=0.1:0.6:6", "-o",
                                   str(out), "--scheduler", dask_scheduler)
    assert status == 0, stderr
    assert "6 solved (5 from the neighbour, 1 from the guess), 0 failed" in stdout
    local = sweep.sweep(GTO_GEO, {"thrust": THRUSTS}, jobs=2)
    rows = sorted(_rows(out), key=lambda r: float(r["thrust"]))
    for row, (_, expected) in zip(rows, local.iterrows()):
        for column in ["thrust"] + SAME:
            value = expected[column]
            if isinstance(value, str):
                assert row[column] == value
            elif column == "evaluations" or column == "code":
                assert int(row[column]) == value
            else:
                assert float(row[column]) == value, column


def test_command_line_refusals(lt, tmp_path, capsys):
    out = tmp_path / "r.csv"
    out.write_text("thrust,code\n")
    other = tmp_path / "other.csv"
    other.write_text(",".join(["mass"] + sweep.RESULT_COLUMNS) + "\n")
    cases = [
        (["--vary", "thrust=0.1,0.2", "--vary", "thrust=1", "-o", str(tmp_path / "x.csv")],
         "the parameter thrust is varied twice"),
        (["--vary", "thrust=0.1", "-o", str(out)],
         f"the results file {out} exists: --resume continues its sweep, --overwrite replaces it"),
        (["--vary", "thrust=0.1", "-o", str(other), "--resume"],
         f"the results file {other} holds another sweep (parameters: mass; this one varies "
         "thrust)"),
        (["--vary", "thrust=0.1", "-o", str(out), "--retry-failed"],
         "--retry-failed applies to --resume"),
        (["--vary", "thrust=0.1", "-o", str(out), "--jobs", "2", "--scheduler", "tcp://x:1"],
         "give one of --jobs and --scheduler"),
    ]
    for args, message in cases:
        status, _, stderr = _main(capsys, "sweep", GTO_GEO, *args)
        assert status == 2, args
        assert stderr.startswith("lowthrust: error: ") and message in stderr, stderr
        assert stderr.count("\n") == 1


def test_trade_plot(tmp_path, capsys):
    header = ["thrust", "mass"] + sweep.RESULT_COLUMNS
    lines = [header]
    for thrust in (0.2, 0.4, 0.6):
        for mass in (1000, 2000):
            failed = thrust == 0.4 and mass == 2000
            row = {c: "" for c in header}
            row.update(thrust=thrust, mass=mass, code=1 if failed else 0, error="x" * failed)
            if not failed:
                row.update(duration_days=mass / thrust / 30, propellant_kg=mass / 8)
            lines.append([row[c] for c in header])
    results = tmp_path / "two.csv"
    with open(results, "w", newline="") as stream:
        csv.writer(stream).writerows(lines)
    sweep_plot = importlib.import_module("lowthrust.sweep_plot")
    figure = sweep_plot.plot_sweep(results)
    left, right = figure.axes[:2]
    assert left.get_xlabel() == "thrust [N]" and right.get_ylabel() == "propellant [kg]"
    labels = left.get_legend_handles_labels()[1]
    assert labels == ["mass = 1000 kg", "mass = 2000 kg", "failed (1)"]
    status, _, _ = _main(capsys, "plot-sweep", str(results), "-o", str(tmp_path / "trade.png"),
                         "-q")
    assert status == 0 and (tmp_path / "trade.png").stat().st_size > 10000
    three = tmp_path / "three.csv"
    three.write_text(",".join(["thrust", "mass", "isp"] + sweep.RESULT_COLUMNS) + "\n"
                     + ",".join(["1", "1", "1", "1"] + [""] * (len(sweep.RESULT_COLUMNS) - 1))
                     + "\n")
    status, _, stderr = _main(capsys, "plot-sweep", str(three), "-o", str(tmp_path / "t.png"))
    assert status == 2
    assert stderr == (f"lowthrust: error: {three} varies 3 parameters (thrust, mass, isp): "
                      "the trade plot draws one or two\n")


def test_a_point_starts_from_the_secant_through_its_solved_neighbours():
    grid = sweep.make_grid({"thrust": [0.1, 0.2, 0.4, 0.5]})
    chain = sweep.chains(grid, {"thrust": 0.1})[0]
    assert chain == [0, 1, 2, 3]

    def solved(u):
        return dict({c: u + k for k, c in enumerate(sweep.UNKNOWNS)}, code=0)

    plan = sweep_plan.Plan(grid, [chain], {}, lambda i, n: n)
    assert plan.neighbour(0) is None
    plan.rows.update({0: solved(1.0), 1: solved(2.0)})
    # Carried on along the secant: 0.4 is two steps of 0.1 beyond 0.2.
    assert plan.neighbour(2) == pytest.approx([4.0 + k for k in range(7)], rel=1e-12)
    plan.rows[1] = dict(plan.rows[1], code=sweep.FAILED)
    assert plan.neighbour(2) == tuple(1.0 + k for k in range(7))  # the one solved point


def test_command_line_failed_points_and_monitor(lt, tmp_path, capsys):
    out = tmp_path / "r.csv"
    status, stdout, stderr = _main(capsys, "sweep", GTO_GEO, "--vary", "isp=20,1800", "-o",
                                   str(out), "--jobs", "1", "-v")
    assert status == 1
    assert stderr == (f"lowthrust: error: 1 of 2 points have no transfer (their rows in {out} "
                      "say why)\n")
    assert "lowthrust: point isp=1800 (guess):\n" in stdout
    assert "lowthrust: point isp=20 (failed):\n" in stdout
    assert stdout.count("N L E Q 1") == 3  # the neighbour's and the guess's attempts at 20 s
    assert [r["code"] for r in _rows(out)] == ["0", "1"]


def test_a_results_file_that_fills_up_mid_sweep(lt, tmp_path, capsys, monkeypatch):
    lines = []
    real = sweep_results._csv_line

    def line(fields):
        lines.append(fields)
        if len(lines) > 3:  # the header and two rows fit
            raise OSError(28, "No space left on device")
        return real(fields)

    monkeypatch.setattr(sweep_results, "_csv_line", line)
    out = tmp_path / "r.csv"
    status, _, stderr = _main(capsys, "sweep", GTO_GEO, "--vary", "thrust=0.1:0.6:6", "-o",
                              str(out), "--jobs", "1", "-q")
    assert status == 1
    assert stderr == (f"lowthrust: error: cannot write the results file {out}: No space left on "
                      "device; the rows before are in it\n")
    assert len(_rows(out)) == 2
