"""Eclipses in the sweeps and the plots: the epoch and eclipse parameters, a launch-date sweep end
to end with its results file, the retry of a failed point from a later one of its chain, the
launch-date trade plot and the eclipse seasons shaded on a trajectory plot."""
import csv
import importlib
import os
from datetime import datetime

import numpy as np
import pytest

import lowthrust

from conftest import EXAMPLES
from trajfile import write_equinoctial

sweep = importlib.import_module("lowthrust.sweep")
sweep_plan = importlib.import_module("lowthrust.sweep.plan")
sweep_plot = importlib.import_module("lowthrust.sweep_plot")
plot = importlib.import_module("lowthrust.plot")
GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
ECLIPSE = os.path.join(EXAMPLES, "gto_geo_eclipse.xml")  # 2000-01-01T00:00:00, cylindrical


def _cli(capsys, *args):
    from lowthrust import cli

    status = cli.main([str(a) for a in args])
    out, err = capsys.readouterr()
    return status, out, err


@pytest.mark.parametrize("text, values, after_epoch", [
    # Days since J2000.0 (2000-01-01T12:00 UTC): 20 March at midnight is 78.5.
    ("epoch=2000-03-20,2000-06-21T12:00", [78.5, 172.0], False),
    ("epoch=2000-03-20T07:35:00Z", [78.5 + (7 * 3600 + 35 * 60) / 86400], False),
    ("epoch=2000-03-20T09:35:00+02:00", [78.5 + (7 * 3600 + 35 * 60) / 86400], False),
    ("epoch=0:365:74", [5.0 * k for k in range(74)], True),  # bound to the file's epoch later
    ("epoch=-10,0.5", [-10.0, 0.5], True),
    ("eclipse=None, Cylindrical,conical", [0.0, 1.0, 2.0], False),
])
def test_epoch_and_eclipse_values(text, values, after_epoch):
    parsed = sweep.parse_vary(text)[1]
    assert parsed == values
    assert all(isinstance(v, sweep.AfterEpoch) == after_epoch for v in parsed)


@pytest.mark.parametrize("text, message", [
    ("eclipse=penumbra", "--vary eclipse: unknown value 'penumbra': one of none, cylindrical, "
                         "conical"),
    ("eclipse=0:2:3", "unknown value '0:2:3': one of none, cylindrical, conical"),
    ("eclipse=none,none", "the value none is listed twice"),
    ("epoch=2000-13-01", "--vary epoch: '2000-13-01' is not a date: expected ISO 8601 UTC"),
    ("epoch=soon", "'soon' is neither a date (ISO 8601 UTC, 2000-03-20 or 2000-03-20T07:35:00) "
                   "nor a number of days after the file's epoch"),
    ("epoch=2000-03-20,2000-03-20T00:00", "the value 2000-03-20 is listed twice"),
    ("epoch=0:10:x", "the count of start:stop:count must be a whole number"),
])
def test_epoch_and_eclipse_values_refused(text, message):
    with pytest.raises(sweep.SweepError) as caught:
        sweep.parse_vary(text)
    assert message in str(caught.value)


@pytest.mark.parametrize("path, grid, message", [
    (GTO_GEO, {"epoch": "0:10:2"}, "--vary epoch: days after the file's epoch need an <epoch> "
                                   "under <problem> in "),
    (GTO_GEO, {"epoch": "2000-03-20,2000-09-22"},
     "has no eclipse model, so the date changes nothing: add <eclipse model=\"cylindrical\"/>"),
    (GTO_GEO, {"eclipse": "none,cylindrical"},
     "--vary eclipse: an eclipse model needs the start date: add <epoch>"),
    (ECLIPSE, {"epoch": "2000-01-06,5"}, "the value 2000-01-06 is listed twice"),
    (GTO_GEO, {"epoch": "2000-03-20", "eclipse": "cylindrical"}, None),
    (ECLIPSE, {"eclipse": "none,conical"}, None),
])
def test_the_grid_against_the_file(lt, path, grid, message):
    definition, _ = lt.readXml(path)
    if message is None:
        sweep.bind_grid(sweep.make_grid(grid), definition, path)
        return
    with pytest.raises(sweep.SweepError) as caught:
        sweep.bind_grid(sweep.make_grid(grid), definition, path)
    assert message in str(caught.value)


def test_days_after_the_epoch_and_the_dates_written(lt):
    definition, _ = lt.readXml(ECLIPSE)
    grid = sweep.bind_grid(sweep.make_grid({"epoch": "0:10:3"}), definition, ECLIPSE)
    assert grid == [("epoch", [-0.5, 4.5, 9.5])]  # 2000-01-01T00:00 is J2000.0 less half a day
    # The file's own date starts the chains.
    assert sweep.nominal_values(definition)["epoch"] == pytest.approx(-0.5, abs=1e-9)
    assert sweep.nominal_values(definition)["eclipse"] == 1.0
    texts = [sweep.value_text("epoch", v) for v in grid[0][1]]
    assert texts == ["2000-01-01T00:00:00", "2000-01-06T00:00:00", "2000-01-11T00:00:00"]
    # A date of the file's own reads back as the grid's number (a resumed sweep finds its rows),
    # and is the date core.Problem.epoch reads from the records.
    odd = sweep.parse_values("epoch", ["2000-03-20T07:35:01", datetime(2000, 9, 22, 17, 27)])
    for value in odd:
        assert sweep.text_value("epoch", sweep.value_text("epoch", value)) == value
        definition.epoch = value
        assert lowthrust.Problem(definition, None).epoch == sweep.epoch_date(value)
    plain, _ = lt.readXml(GTO_GEO)
    assert "epoch" not in sweep.nominal_values(plain)


@pytest.fixture(scope="module")
def march(tmp_path_factory):
    """Two dates around the March equinox, without and with the shadow: four points."""
    out = tmp_path_factory.mktemp("march") / "march.csv"
    frame = sweep.sweep(ECLIPSE, {"epoch": "2000-03-16,2000-03-21", "eclipse": "none,cylindrical"},
                        jobs=1, out=str(out))
    return frame, out


def test_launch_date_sweep_end_to_end(lt, march):
    frame, out = march
    assert list(frame["code"]) == [0, 0, 0, 0], list(frame["error"])
    assert list(frame["epoch"]) == [datetime(2000, 3, 16)] * 2 + [datetime(2000, 3, 21)] * 2
    assert list(frame["eclipse"]) == ["none", "cylindrical"] * 2
    assert frame.attrs["units"]["epoch"] == "UTC" and frame.attrs["units"]["shadow_days"] == "day"
    rows = list(csv.DictReader(open(out, newline="")))
    assert {(r["epoch"], r["eclipse"]) for r in rows} == {
        (d, m) for d in ("2000-03-16T00:00:00", "2000-03-21T00:00:00")
        for m in ("none", "cylindrical")}
    # Without the shadow the date changes nothing: the eclipse-free transfer of gto_geo.xml.
    # Each point converged to the file's rtol of 1e-8 from another start, hence 1e-7.
    free = lowthrust.optimize(lowthrust.load(GTO_GEO))
    for k in (0, 2):
        assert frame["duration_days"][k] == pytest.approx(free.duration_days, rel=1e-7)
        assert frame["shadow_days"][k] == 0 and frame["eclipse_revolutions"][k] == 0
    # With it, the transfer is longer by the part of the shadow the steering does not win back,
    # and each point is the solve of the file at that date (1e-7 as above).
    problem = lowthrust.load(ECLIPSE)
    problem.epoch = datetime(2000, 3, 21)
    alone = lowthrust.optimize(problem)
    assert frame["duration_days"][3] == pytest.approx(alone.duration_days, rel=1e-7)
    assert frame["propellant_kg"][3] == pytest.approx(alone.propellant_kg, rel=1e-7)
    for k in (1, 3):
        assert 0 < frame["duration_days"][k] - frame["duration_days"][k - 1] \
            < frame["shadow_days"][k] < 3.0
        assert frame["eclipse_revolutions"][k] > 50
    # The results file resumes: its ISO dates and model names are the grid's points again.
    outcome = sweep.run(ECLIPSE, sweep.make_grid({"epoch": "2000-03-16,2000-03-21",
                                                  "eclipse": "none,cylindrical"}),
                        jobs=1, out=str(out), resume=True)
    assert (outcome.ran, outcome.skipped) == (0, 4)


def test_launch_date_command_line_and_trade_plot(lt, tmp_path, capsys):
    out = tmp_path / "dates.csv"
    status, stdout, stderr = _cli(capsys, "sweep", ECLIPSE, "--vary", "epoch=70:80:3", "-o",
                                  out, "--jobs", "1")
    assert status == 0, stderr
    assert "3 solved" in stdout
    assert [r["epoch"] for r in csv.DictReader(open(out, newline=""))] == [
        "2000-03-11T00:00:00", "2000-03-16T00:00:00", "2000-03-21T00:00:00"]
    figure = sweep_plot.plot_sweep(out)
    time_axes, _, shadow_axes = figure.axes  # time, propellant, and the shadow with eclipses
    assert shadow_axes.get_ylabel() == "time coasting in the shadow [days]"
    x = time_axes.lines[0].get_xdata()
    assert x.dtype.kind == "M" and str(x[0]) == "2000-03-11T00:00:00"  # dates on the x axis
    assert time_axes.get_xlabel() == "start date (epoch, UTC)"
    # The shadow shrinks towards the equinox (the apogee points at the Sun): the curve falls.
    assert np.all(np.diff(shadow_axes.lines[0].get_ydata()) < 0)
    # The same file without the epoch: refused with one line, exit 2.
    status, _, stderr = _cli(capsys, "sweep", GTO_GEO, "--vary", "epoch=0:10:2", "-o",
                             tmp_path / "r.csv")
    assert status == 2 and stderr.count("\n") == 1
    assert stderr.startswith("lowthrust: error: --vary epoch: days after the file's epoch need ")


def _fake_solve(task):
    """Solved, except day 40 from no neighbour (it is found from a neighbour on either side); the
    unknowns carry the day."""
    row = dict(zip(task.names, task.values))
    day = task.values[0] + 0.5  # the file's epoch is J2000.0 less half a day
    if day == 40 and task.neighbour is None:
        row.update({c: None for c in sweep.RESULT_COLUMNS})
        return dict(row, code=sweep.FAILED, evaluations=7, wall_s=1.0, start="",
                    error="from the guess: no solution found")
    row.update({c: 1.0 for c in sweep.RESULT_COLUMNS})
    row.update(zip(sweep.UNKNOWNS, [day] * 7))
    return dict(row, code=sweep.SOLVED, evaluations=3, wall_s=0.5, error="",
                start="guess" if task.neighbour is None else "neighbour")


def test_a_failed_point_is_retried_from_a_later_point_of_its_chain(lt, tmp_path):
    # 16 dates, 2 chains of 8 from the file's date: the second chain starts at day 40 and fails
    # there; day 45, solved from the guess, carries it.
    out = tmp_path / "r.csv"
    written = []
    outcome = sweep.run(ECLIPSE, sweep.make_grid({"epoch": "0:75:16"}), jobs=1, out=str(out),
                        on_row=written.append, task_function=_fake_solve)
    assert all(r["code"] == sweep.SOLVED for r in outcome.rows)
    assert [r["start"] for r in outcome.rows[7:10]] == ["neighbour", "neighbour", "guess"]
    retried = outcome.rows[8]
    assert (retried["evaluations"], retried["wall_s"]) == (3 + 7, 1.5)
    assert len(written) == 16 and len(list(csv.DictReader(open(out)))) == 16  # one row a point
    # A point that fails on its retry too keeps one row, with both reasons.
    plan = sweep_plan.Plan(sweep.make_grid({"epoch": [0, 5, 10]}), [[0, 1, 2]], {}, lambda i, n: n)
    failed = dict(evaluations=2, wall_s=0.1, code=sweep.FAILED, error="first")
    assert plan.complete(0, dict(failed)) == []
    assert plan.complete(1, dict({c: 0.0 for c in sweep.UNKNOWNS}, code=sweep.SOLVED)) != []
    assert plan.todo == [[0, 2]] and plan.neighbour(0) == tuple([0.0] * 7)
    final = plan.complete(0, dict(failed, error="second"))
    assert final == [dict(failed, evaluations=4, wall_s=0.2,
                          error="first; retried after a later point: second")]


@pytest.mark.parametrize("shadow, spans", [
    ([0, 0, 0, 0, 0], []),
    ([0, 0.1, 0.2, 0, 0], [(0.5, 2.5)]),        # halfway to the rows outside
    ([0.3, 0, 0, 0, 0.1], [(0.0, 0.5), (3.5, 4.0)]),  # the file's ends
    ([0, 0, 0.1, 0, 0], [(1.5, 2.5)]),            # one row has a width
    ([0.1, 0.1, 0.1, 0.1, 0.1], [(0.0, 4.0)]),
])
def test_eclipse_seasons(shadow, spans):
    assert plot.eclipse_seasons(np.arange(5.0), np.array(shadow)) == spans


def test_trajectory_plot_shades_the_eclipse_seasons(tmp_path):
    path = write_equinoctial(tmp_path / "t.txt")
    plain = plot.plot_trajectory(plot.read_trajectory(path))
    lines = open(path).read().split("\n")
    # The shadow column the solve writes with an eclipse model: two seasons in 60 rows.
    shadow = [0.05 if 10 <= k < 20 or 40 <= k < 45 else 0.0 for k in range(60)]
    lines[1] += "   shadow[-]"
    for k in range(60):
        lines[2 + k] += f" {shadow[k]:.4f}"
    path.write_text("\n".join(lines))
    trajectory = plot.read_trajectory(path)
    figure = plot.plot_trajectory(trajectory)
    t = trajectory["t"]
    direction = figure.axes[4]
    for ax in figure.axes[:6]:  # the panels against time but the direction, which has its own
        if ax is direction:
            continue
        shaded = [p for p in ax.patches if p.get_gid() == "eclipse-season"]
        assert len(shaded) == 2
        start = np.min(np.atleast_2d(shaded[0].get_xy())[:, 0])
        assert start == pytest.approx(0.5 * (t[9] + t[10]), rel=1e-12)
    legend = figure.axes[0].get_legend()
    keys = [text.get_text() for text in legend.get_texts()]
    assert keys == ["semi-major axis", "eclipse season"]
    assert not any(p.get_gid() == "eclipse-season" for ax in plain.axes for p in ax.patches)
