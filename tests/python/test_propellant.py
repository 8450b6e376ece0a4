"""The minimum-propellant objective from Python: lowthrust.optimize(objective="propellant"), the
command line's solve of a MIN PROPELLANT file and the duration sweep.

Every solve of the GTO example costs 2-3 s: the minimum-time transfer is solved once per module
and the propellant transfers are shared through fixtures.
"""
import json
import os

import pytest

import lowthrust
from conftest import EXAMPLES

GTO = os.path.join(EXAMPLES, "gto_geo.xml")
GTO_PROPELLANT = os.path.join(EXAMPLES, "gto_geo_propellant.xml")
TOO_SHORT = "no transfer in 90 days: the minimum time is 103.1 days"


@pytest.fixture(scope="module")
def fastest(lt):
    return lowthrust.optimize(lowthrust.load(GTO))


@pytest.fixture(scope="module")
def at_125(lt, fastest):
    return lowthrust.optimize(lowthrust.load(GTO), objective="propellant",
                              duration_days=1.25 * fastest.duration_days)


def test_the_trade_starts_at_the_slope_the_first_coast_predicts(lt, fastest):
    # Just above the minimum time the first coast arc is born where the switching function is
    # least: the trade curve starts with the slope mdot (1 / min Psi - 1), 9.39 kg a day for the
    # GTO. The curve is convex and bends fast there (the arc born at a quadratic minimum widens
    # like the square root of the extra time), so the secants of solved transfers approach it
    # from below: 7.86 and 7.23 kg a day at 0.03 and 0.05 days above the minimum time (8.54 at
    # 0.016). 20 % holds the nearer one; the other reading of the balance, mdot / min Psi =
    # 11.1 kg a day, is 29 % away.
    problem = lowthrust.load(GTO)
    days = [f * fastest.duration_days for f in (1.0002, 1.0004, 1.0006)]
    rs = [lowthrust.optimize(problem, objective="propellant", duration_days=d) for d in days]
    predicted = rs[0].minimum_time_slope_kg_per_day
    assert all(r.minimum_time_slope_kg_per_day == predicted for r in rs)
    secants = [(a.propellant_kg - b.propellant_kg) / (b.duration_days - a.duration_days)
               for a, b in zip(rs, rs[1:])]
    assert predicted > secants[0] > secants[1] > 0
    assert secants[0] > 0.8 * predicted


def test_longer_transfer_burns_less_and_coasts(at_125, fastest):
    assert isinstance(at_125, lowthrust.PropellantTransfer)
    assert at_125.objective == "propellant" and fastest.objective == "time"
    # The library's figure for GTO at 1.25x is 146.06 kg against 176.58 kg at the minimum time.
    assert at_125.propellant_kg < fastest.propellant_kg - 20
    assert at_125.duration_days == pytest.approx(1.25 * fastest.duration_days, rel=1e-9)
    # Thrust and coast times add up to the duration (same quadrature: 1e-9 relative).
    assert at_125.thrust_days + at_125.coast_days == pytest.approx(at_125.duration_days,
                                                                   rel=1e-9)
    assert 0 < at_125.duty_cycle < 1 and at_125.coast_days > 1
    assert at_125.minimum_time_days == pytest.approx(fastest.duration_days, rel=1e-4)
    assert at_125.minimum_time_propellant_kg == fastest.propellant_kg
    # The target is reached: GEO, circular and equatorial (solver tolerance 1e-8, scaled).
    assert at_125.final_elements["sma_m"] == pytest.approx(42164137.0, rel=1e-7)
    assert at_125.final_elements["ecc"] < 1e-6
    assert len(at_125.unknowns) == 8


def test_trajectory_ends_on_the_solution(at_125):
    frame = at_125.trajectory(points_per_revolution=10)
    # The table's last row is the propagation's end: to the integrator's tolerance.
    assert frame["t"].iloc[-1] == pytest.approx(at_125.duration_days, rel=1e-9)
    assert frame["mass"].iloc[-1] == pytest.approx(at_125.final_mass_kg, rel=1e-9)
    assert (frame["mass"].diff().dropna() <= 0).all()
    assert frame["sma"].iloc[-1] == pytest.approx(42164137.0, rel=1e-7)


def test_at_the_minimum_time_it_is_the_minimum_time_transfer(lt, fastest):
    transfer = lowthrust.optimize(lowthrust.load(GTO), objective="propellant",
                                  duration_days=fastest.duration_days)
    # The two objectives integrate the mass by different quadratures: ~1.5e-5 relative apart.
    assert transfer.propellant_kg == pytest.approx(fastest.propellant_kg, rel=5e-5)
    assert transfer.duty_cycle == pytest.approx(1.0, abs=1e-3)


def test_file_objective_is_the_default_and_too_short_is_refused(lt):
    problem = lowthrust.load(GTO_PROPELLANT)
    assert problem.definition.durationDays == 130
    with pytest.raises(lowthrust.SolveError) as caught:
        lowthrust.optimize(problem, duration_days=90)
    assert str(caught.value) == TOO_SHORT
    # objective="time" on a MIN PROPELLANT file solves the minimum time.
    assert lowthrust.optimize(problem, objective="time").objective == "time"


@pytest.mark.parametrize("path, kwargs, message", [
    (GTO, {"objective": "mass"}, "objective must be one of 'time', 'propellant'"),
    (GTO, {"objective": "propellant"}, "needs duration_days"),
    (GTO, {"duration_days": 0}, "duration_days must be a positive number of days"),
    (GTO, {"duration_days": -5.0}, "duration_days must be a positive number of days"),
    (GTO, {"duration_days": float("nan")}, "duration_days must be a positive number of days"),
    (GTO, {"duration_days": "130"}, "duration_days must be a positive number of days"),
    (GTO_PROPELLANT, {"objective": "time", "duration_days": 130},
     "duration_days applies to objective='propellant'"),
])
def test_argument_errors(lt, path, kwargs, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        lowthrust.optimize(lowthrust.load(path), **kwargs)


def test_cli_solve_json_and_summary(cli, tmp_path):
    out = cli("solve", GTO_PROPELLANT, "--json", "figures.json", "--density", "5", cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    figures = json.loads((tmp_path / "figures.json").read_text())
    for key in ("objective", "duration_days", "propellant_kg", "thrust_days", "coast_days",
                "duty_cycle", "minimum_time_days"):
        assert key in figures
    assert figures["objective"] == "MIN_PROPELLANT"
    assert figures["duration_days"] == pytest.approx(130, rel=1e-9)
    assert 140 < figures["propellant_kg"] < 150  # 145.4 kg
    for label in ("objective", "propellant", "thrust time", "coast time", "duty cycle",
                  "minimum time"):
        assert f"   {label}" in out.stdout
    # The files the problem names hold the propellant solution, read back by plot's reader.
    from lowthrust import plot
    trajectory = plot.read_trajectory(tmp_path / "gto_geo_propellant_trajectory.txt")
    assert trajectory.columns["t"][-1] == pytest.approx(130, rel=1e-9)
    assert "MIN_PROPELLANT" in (tmp_path / "gto_geo_propellant_report.txt").read_text()


def test_verify_flies_the_propellant_transfer(at_125, cli, tmp_path):
    flight = at_125.verify(points_per_revolution=2)
    figures = flight.figures
    # The flight switches the thrust at the switching function's roots (or follows the kept
    # smoothing's continuous throttle): it burns what the averaged solution burns, to 2e-3.
    assert figures["propellant_kg"] == pytest.approx(at_125.propellant_kg, rel=2e-3)
    # The mean miss in a at the last revolution is of the order of the thrust ratio (1.04e-3) or
    # below it (measured 2e-6 to 8e-6).
    assert abs(figures["mean_miss"]["a_relative"]) < 1e-3
    with pytest.raises(ValueError, match="flies in mode .averaged. only"):
        at_125.verify(mode="indirect")
    # The command line flies a MIN PROPELLANT file's own transfer, not the minimum-time one.
    out = cli("verify", GTO_PROPELLANT, "--json", "-", "--points-per-revolution", "2",
              cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    flown = json.loads(out.stdout)
    assert len(flown["unknowns"]) == 8
    assert flown["duration_days"] == pytest.approx(130, rel=1e-6)  # the flight's own clock
    assert 140 < flown["propellant_kg"] < 150


@pytest.mark.parametrize("args, status, line", [
    (["--duration", "90"], 1, f"lowthrust: error: {GTO}: {TOO_SHORT}"),
    (["--objective", "propellant"], 2, "--objective propellant needs --duration"),
    (["--objective", "time", "--duration", "130"], 2, "--duration applies to"),
])
def test_cli_refusals(cli, tmp_path, args, status, line):
    out = cli("solve", GTO, *args, cwd=tmp_path)
    assert out.returncode == status
    assert line in out.stderr and len(out.stderr.strip().splitlines()) == 1
    assert not list(tmp_path.iterdir())  # no file written


def test_duration_sweep_warm_starts_refuses_too_short_and_resumes(lt, tmp_path):
    import importlib

    from lowthrust.sweep_plot import plot_sweep

    engine = importlib.import_module("lowthrust.sweep")  # lowthrust.sweep is the function

    out = tmp_path / "r.csv"
    # The chain runs outwards from the file's 130 days: 130 from the minimum-time transfer, 140
    # warm from 130, 95 refused (the minimum time is 103.1 days).
    frame = lowthrust.sweep(GTO_PROPELLANT, {"duration": [95, 130, 140]}, jobs=1, out=out)
    rows = frame.set_index("duration")
    assert rows.loc[95, "code"] == engine.FAILED and rows.loc[95, "error"] == \
        "no transfer in 95 days: the minimum time is 103.1 days"
    assert list(rows.loc[[130, 140], "code"]) == [engine.SOLVED] * 2
    assert list(rows.loc[[130, 140], "start"]) == ["minimum time", "neighbour"]
    assert (frame["objective"] == "MIN_PROPELLANT").all()
    # 130 days: 145.4 kg; longer transfers burn less (the library's trade: 1e-3 kg is far
    # beyond its tolerance, 10 kg apart are 10 days).
    assert 140 < rows.loc[130, "propellant_kg"] < 150
    assert rows.loc[140, "propellant_kg"] < rows.loc[130, "propellant_kg"] - 1
    assert rows["minimum_time_days"].between(103.0, 103.2).all()
    assert (rows.loc[[130, 140], "duty_cycle"] < 1).all()
    # --resume finds every point in the file, read back with the columns of a new solve.
    again = engine.run(GTO_PROPELLANT, engine.make_grid({"duration": [95, 130, 140]}), jobs=1,
                       out=str(out), resume=True)
    assert again.ran == 0 and again.skipped == 3
    figure = plot_sweep(out)
    assert [ax.get_ylabel() for ax in figure.axes] == ["propellant [kg]",
                                                        "time thrusting [days]"]
    assert "minimum time 103.1 days" in figure.axes[0].get_legend_handles_labels()[1]


@pytest.mark.parametrize("path", [GTO_PROPELLANT, GTO], ids=["propellant", "time"])
def test_the_command_line_and_python_write_the_same_files(cli, tmp_path, path):
    """One writer of each file, the library's: solve's --trajectory and --report, and a
    transfer's write_trajectory and write_report, give the same bytes (the report's wall time
    apart); the trajectory ends with %END."""
    out = cli("solve", path, "--trajectory", "t.txt", "--report", "r.xml", cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    transfer = lowthrust.optimize(lowthrust.load(path))
    transfer.write_trajectory(str(tmp_path / "t2.txt"))
    transfer.write_report(str(tmp_path / "r2.xml"))
    written = (tmp_path / "t.txt").read_bytes()
    assert written == (tmp_path / "t2.txt").read_bytes()
    assert written.rstrip().endswith(b"%END")

    def timeless(name):
        return [line for line in (tmp_path / name).read_text().splitlines()
                if "<wall_time" not in line]

    assert timeless("r.xml") == timeless("r2.xml")
    assert "<terminal_miss>" in (tmp_path / "r.xml").read_text()
