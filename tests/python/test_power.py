"""The power chain from Python: the thruster command, the problem builder's power keywords and
the sweep's power parameters."""

import csv
import json
import os
import re
from datetime import datetime

import pytest

import lowthrust
import lowthrust.plot
from conftest import EXAMPLES

GTO1_POWER = os.path.join(EXAMPLES, "gto1_power.xml")
G0 = 9.80665


def test_thruster_command_prints_the_preset_at_the_power(cli, lt, tmp_path):
    proc = cli("thruster", "NEXT-high-Isp", "--power", "4.5", "--plot", "next.png", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    point = lowthrust.core.thruster_performance("NEXT-high-Isp", 4.5)
    # The printed figures are the library's operating point, rounded as printed.
    assert f"thrust          {1e3 * point['thrust_n']:.2f} mN" in proc.stdout
    assert f"Isp             {point['isp_s']:.1f} s" in proc.stdout
    assert "mass flow" in proc.stdout and "efficiency" in proc.stdout
    assert point["isp_s"] == pytest.approx(point["thrust_n"] / (point["mass_flow_kg_s"] * G0))
    assert (tmp_path / "next.png").stat().st_size > 0
    unknown = cli("thruster", "NEXT", "--power", "4.5")
    assert unknown.returncode == 2
    assert "the models are NSTAR, XIPS-25" in unknown.stderr
    negative = cli("thruster", "NSTAR", "--power", "-1")
    assert negative.returncode == 2 and not negative.stdout
    assert "the power must be a non-negative number of kW, got -1.0" in negative.stderr


def test_thruster_performance_shares_power_and_coasts_below_pmin(lt):
    two = lowthrust.core.thruster_performance("NSTAR", 4.0, count=2)
    one = lowthrust.core.thruster_performance("NSTAR", 2.0)
    assert two["running"] == 2 and two["thrust_n"] == pytest.approx(2 * one["thrust_n"], rel=1e-15)
    assert lowthrust.core.thruster_performance("NSTAR", 0.5)["running"] == 0  # Pmin 0.525 kW
    with pytest.raises(lowthrust.InputError, match="whole number"):
        lowthrust.core.thruster_performance("NSTAR", 2.0, count=0)


def test_replace_gives_the_spacecraft_by_its_power_and_back(lt):
    problem = lowthrust.load(os.path.join(EXAMPLES, "gto_geo.xml"))
    powered = problem.replace(epoch=datetime(2000, 1, 3), power_kw=5.0,
                              thruster={"efficiency": 0.55, "isp_s": 1800})
    spacecraft = powered.definition.spacecraft
    assert spacecraft.powered and spacecraft.power.arrayKw == 5.0
    assert powered.thrust_n == pytest.approx(2 * 0.55 * 5000 / (G0 * 1800), rel=1e-15)
    next_two = powered.replace(thruster="NEXT-high-Isp", thrusters=2, degradation=2.0,
                               distance_law="inverse-square")
    assert next_two.definition.spacecraft.thruster.model == "NEXT-high-Isp"
    assert next_two.definition.spacecraft.thruster.count == 2
    back = next_two.replace(thrust_n=0.35, isp_s=1800)
    assert not back.definition.spacecraft.powered and back.thrust_n == 0.35
    with pytest.raises(lowthrust.InputError, match="no such thruster"):
        powered.replace(thruster="NEXT")
    with pytest.raises(lowthrust.InputError, match="<epoch> is missing"):
        problem.replace(power_kw=5.0, thruster="NSTAR")
    with pytest.raises(ValueError, match="distance_law must be one of"):
        powered.replace(distance_law="cubic")


def test_sweep_varies_power_and_degradation(cli, lt, tmp_path):
    proc = cli("sweep", GTO1_POWER, "--vary", "power=4,5", "--vary", "degradation=0,5",
               "-o", "power.csv", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    with open(tmp_path / "power.csv") as f:
        rows = {(float(r["power"]), float(r["degradation"])): float(r["duration_days"])
                for r in csv.DictReader(f)}
    # Less power, a longer transfer; degradation lengthens each.
    assert rows[(4.0, 0.0)] > rows[(5.0, 0.0)]
    assert rows[(5.0, 5.0)] > rows[(5.0, 0.0)] and rows[(4.0, 5.0)] > rows[(4.0, 0.0)]
    # A problem without <power> cannot vary it: each row says why.
    proc = cli("sweep", os.path.join(EXAMPLES, "gto_geo.xml"), "--vary", "power=4,5",
               "-o", "none.csv", cwd=tmp_path)
    with open(tmp_path / "none.csv") as f:
        assert all("needs <power> and <thruster>" in r["error"] for r in csv.DictReader(f))


def test_solve_reports_the_power_and_writes_its_columns(cli, lt, tmp_path):
    proc = cli("solve", os.path.join(EXAMPLES, "two_nstar_degraded.xml"), "--json", "power.json",
               cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert "2 x NSTAR, reference 98.54 mN" in proc.stdout
    with open(tmp_path / "power.json") as f:
        power = json.load(f)["power"]
    assert (power["array_kw"], power["degradation_pct_yr"], power["thrusters"]) == (2.75, 10.0, 2)
    columns = lowthrust.plot.read_trajectory(tmp_path / "two_nstar_degraded_trajectory.txt").columns
    # Both thrusters at the start, one at the end: the second is switched off as the arrays age.
    assert columns["thrusters"][0] == 2 and columns["thrusters"][-1] == 1
    assert columns["power"][-1] < columns["power"][0] < 2.75 + 1e-8


def test_the_flight_follows_a_power_that_changes_with_time(lt):
    # The Sun's distance and 5 %/yr of degradation: the flight recomputes the thrust and the mass
    # flow at each instant, so that it arrives where the averaged transfer does.
    transfer = lowthrust.optimize(lowthrust.load(GTO1_POWER).replace(degradation=5.0))
    flight = transfer.verify()
    assert flight.mode == "averaged"
    # The mean a of the last revolution within the thrust ratio (the averaging's own error), and
    # the mass to 1 g: a flight at the reference thrust would burn the flow of 1 AU at the epoch
    # throughout, a kilogram or more away.
    assert abs(flight.figures["mean_miss"]["a_relative"]) < flight.figures["thrust_ratio"]
    assert flight.trajectory["mass_kg"].iloc[-1] == pytest.approx(transfer.final_mass_kg, abs=1e-3)


def test_in_the_shadow_the_thruster_has_no_power_and_the_flight_follows(cli, lt, tmp_path):
    # GTO-1 by power with the inverse-square law and the cylindrical shadow: the rows in the shadow
    # (no thrust) have no power, those in sunlight the arrays' power at the Sun's distance (June to
    # September: 1.2 to 3.3 % below the 5 kW of 1 AU); the flight crosses the shadow with the thrust
    # off and the power recomputed, and its mean a of the last revolution misses by less than the
    # thrust ratio (the averaging's own error).
    example = os.path.join(EXAMPLES, "gto1_power_eclipse.xml")
    proc = cli("solve", example, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    columns = lowthrust.plot.read_trajectory(tmp_path / "gto1_power_eclipse_trajectory.txt").columns
    dark = columns["|u|"] == 0
    assert 0 < dark.sum() < len(dark)
    assert (columns["power"][dark] == 0).all() and (columns["thrust"][dark] == 0).all()
    assert (columns["thrusters"][dark] == 0).all()
    lit = columns["power"][~dark]
    assert 4.8 < lit.min() and lit.max() < 5.0
    flight = lowthrust.optimize(lowthrust.load(example)).verify()
    assert flight.mode == "averaged"
    assert abs(flight.figures["mean_miss"]["a_relative"]) < flight.figures["thrust_ratio"]


def test_minimum_propellant_throttles_the_power_available(cli, lt, tmp_path):
    # GTO-1 by power under the inverse-square law in 1.25 times its minimum time: the throttle
    # takes all the power available on the thrust arcs and none on the coasts, and the rows show
    # it (the power of the Sun's distance from January to May, 5.17 to 4.9 kW, or nothing; the
    # rows printed between 0 and 1 are the smoothed throttle's turns at the switches); the
    # propellant is below the minimum time's 167.6 kg. The flight follows the throttle and the
    # power: its mean a of the last revolution misses by less than the thrust ratio.
    example = os.path.join(EXAMPLES, "gto1_power_propellant.xml")
    proc = cli("solve", example, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert "minimum propellant in 135.000 days" in proc.stdout
    propellant = float(re.search(r"propellant\s+([0-9.]+) kg of", proc.stdout).group(1))
    assert 100.0 < propellant < 167.0
    columns = lowthrust.plot.read_trajectory(tmp_path / "gto1_power_propellant_trajectory.txt").columns
    coast = columns["throttle"] == 0
    full = columns["throttle"] == 1
    assert 0 < coast.sum() and 0 < full.sum()
    # (a throttle printed as 0 may be 1e-9: its power is a millionth of a watt)
    assert (columns["power"][coast] < 1e-6).all()
    off = columns["power"] == 0
    assert off.sum() > 0.9 * coast.sum()
    assert (columns["thrusters"][off] == 0).all() and (columns["isp"][off] == 0).all()
    lit = columns["power"][full]
    assert 4.85 < lit.min() and lit.max() < 5.2
    assert (columns["isp"][full] == pytest.approx(1800.0, rel=1e-12))
    flight = lowthrust.optimize(lowthrust.load(example)).verify()
    assert flight.mode == "averaged"
    assert abs(flight.figures["mean_miss"]["a_relative"]) < flight.figures["thrust_ratio"]
