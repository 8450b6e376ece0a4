"""The standard exports: the flown trajectory as a CCSDS OEM (KVN) and the steering CSV.

The OEM is read back by the small parser below.  Debian packages no CCSDS/OEM reader for Python
(``apt-cache search ccsds`` finds none), so this parser is the only reader the tests use.
"""
import csv
import math
import os
from datetime import datetime

import numpy as np
import pytest

from conftest import EXAMPLES

import lowthrust

GTO = os.path.join(EXAMPLES, "gto_geo_eclipse.xml")  # has an <epoch> and a cylindrical shadow
NO_EPOCH = os.path.join(EXAMPLES, "gto_geo.xml")
POINTS = 4  # rows per revolution: the GTO's flight takes a second
HEADER = ("CCSDS_OEM_VERS", "CREATION_DATE", "ORIGINATOR")
METADATA = ("OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM",
            "START_TIME", "STOP_TIME")
ISO = "%Y-%m-%dT%H:%M:%S.%f"


def read_oem(path):
    """(header, metadata, [(epoch, x, y, z, vx, vy, vz)]) of a one-segment KVN OEM."""
    header, metadata, rows = {}, {}, []
    inside = False
    with open(path) as stream:
        for line in stream:
            line = line.strip()
            if not line or line.startswith("COMMENT"):
                continue
            if line in ("META_START", "META_STOP"):
                inside = line == "META_START"
                continue
            if "=" in line:
                key, _, value = line.partition("=")
                (metadata if inside else header)[key.strip()] = value.strip()
                continue
            fields = line.split()
            assert len(fields) == 7, line
            rows.append((datetime.strptime(fields[0], ISO), *map(float, fields[1:])))
    return header, metadata, rows


def keplerian_to_cartesian(a, e, i, aop, raan, true_anomaly, mu):
    """Position (m) and velocity (m/s) by the perifocal frame and three rotations: an oracle
    independent of the equinoctial formula under test."""
    p = a * (1.0 - e * e)
    r = p / (1.0 + e * math.cos(true_anomaly))
    perifocal_r = np.array([r * math.cos(true_anomaly), r * math.sin(true_anomaly), 0.0])
    root = math.sqrt(mu / p)
    perifocal_v = np.array([-root * math.sin(true_anomaly), root * (e + math.cos(true_anomaly)),
                            0.0])

    def rz(angle):
        c, s = math.cos(angle), math.sin(angle)
        return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])

    def rx(angle):
        c, s = math.cos(angle), math.sin(angle)
        return np.array([[1.0, 0.0, 0.0], [0.0, c, -s], [0.0, s, c]])

    rotation = rz(raan) @ rx(i) @ rz(aop)
    return rotation @ perifocal_r, rotation @ perifocal_v


@pytest.fixture(scope="module")
def gto(lt):
    problem = lowthrust.load(GTO)
    transfer = lowthrust.optimize(problem)
    return transfer, lowthrust.export.fly(transfer, POINTS)


def test_oem_reads_back_with_its_keywords_dates_start_and_arrival(gto, tmp_path):
    transfer, flight = gto
    path = tmp_path / "gto.oem"
    lowthrust.export_oem(transfer, str(path), flight=flight, object_id="2000-001A")
    header, metadata, rows = read_oem(path)
    assert tuple(header) == HEADER and header["CCSDS_OEM_VERS"] == "2.0"
    datetime.strptime(header["CREATION_DATE"], ISO)
    assert tuple(metadata) == METADATA
    assert metadata["OBJECT_NAME"] == "GTO-GEO demonstrator"
    assert metadata["OBJECT_ID"] == "2000-001A"
    assert (metadata["CENTER_NAME"], metadata["REF_FRAME"], metadata["TIME_SYSTEM"]) == \
        ("EARTH", "EME2000", "UTC")

    epochs = [row[0] for row in rows]
    assert epochs[0] == datetime(2000, 1, 1) == datetime.strptime(metadata["START_TIME"], ISO)
    assert epochs[-1] == datetime.strptime(metadata["STOP_TIME"], ISO)
    assert all(b > a for a, b in zip(epochs, epochs[1:]))
    flown_days = (epochs[-1] - epochs[0]).total_seconds() / 86400.0
    # To the millisecond of the printed epochs; the flight ends at the solved time.
    assert flown_days == pytest.approx(flight.trajectory["t"].iloc[-1], abs=1e-3 / 86400.0)
    assert flown_days == pytest.approx(transfer.duration_days, rel=1e-8)

    # The start: 250 x 35786 km altitude, 7 deg, aop 178 deg, node 0, mean anomaly 0 (perigee).
    # The OEM prints mm and um/s, so the first state matches to its last printed digit.
    state0 = transfer.problem.definition.state0
    position, velocity = keplerian_to_cartesian(
        state0.sma, state0.eccentricity, state0.inclination, state0.argumentOfPericenter,
        state0.rightAscensionOfAscendingNode, 0.0, transfer.problem.mu)
    np.testing.assert_allclose(rows[0][1:4], position / 1e3, rtol=0, atol=1e-6)
    np.testing.assert_allclose(rows[0][4:7], velocity / 1e3, rtol=0, atol=1e-9)

    # Arrival: the osculating radius of the flight oscillates about GEO's 42164 km by the
    # flight's osculating miss (tens of km with this steering and 4 rows per revolution).
    radius = np.linalg.norm(rows[-1][1:4])
    assert radius == pytest.approx(42164.137, rel=5e-3)


def test_equinoctial_to_cartesian_keeps_radius_speed_and_plane(lt):
    # Seeded random ellipses: |r| = p / w, the vis-viva speed and r . h = 0 (the formula's plane).
    rng = np.random.default_rng(42)
    n = 200
    a = rng.uniform(7e6, 5e7, n)
    e = rng.uniform(0.0, 0.9, n)
    varpi, node, L = (rng.uniform(-math.pi, math.pi, n) for _ in range(3))
    t = np.tan(rng.uniform(0.0, 1.5, n) / 2.0)
    ex, ey, hx, hy = e * np.cos(varpi), e * np.sin(varpi), t * np.cos(node), t * np.sin(node)
    mu = 3.986004418e14
    r, v = lowthrust.export.equinoctial_to_cartesian(a, ex, ey, hx, hy, L, mu)
    radius = a * (1 - e * e) / (1 + ex * np.cos(L) + ey * np.sin(L))
    np.testing.assert_allclose(np.linalg.norm(r, axis=1), radius, rtol=1e-13)  # a few ulps
    np.testing.assert_allclose(np.linalg.norm(v, axis=1) ** 2, mu * (2 / radius - 1 / a),
                               rtol=1e-12)
    normal = np.stack((2 * hy, -2 * hx, 1 - hx ** 2 - hy ** 2), axis=1)  # h's direction
    np.testing.assert_allclose(np.sum(r * normal, axis=1) / radius, 0.0, atol=1e-8)
    np.testing.assert_allclose(np.sum(v * normal, axis=1), 0.0, atol=1e-8)


def test_control_law_is_the_trajectory_files(gto):
    # The steering's direction is the library's law: at the solution's own rows it gives the
    # trajectory table's uT, uN, uW to rounding (the same formula, a few ulps).
    transfer, _ = gto
    table = transfer.trajectory(points_per_revolution=POINTS, representation="equinoctial",
                                costates=True)
    unit = lowthrust.problemUnits(transfer.problem.definition)["lengthUnit"]
    u = lowthrust.export.control_direction(
        table["a"] / unit, table["ex"], table["ey"], table["hx"], table["hy"], table["L"],
        table[["lsma", "lex", "ley", "lhx", "lhy"]].to_numpy())
    on = table["throttle"].to_numpy() > 0
    np.testing.assert_allclose(u[on], table[["uT", "uN", "uW"]].to_numpy()[on], atol=1e-12)


def test_steering_thrust_is_on_off_with_unit_directions(lt, tmp_path):
    # 20 rows per revolution: the shadow (about an hour at apogee) holds whole steps.
    problem = lowthrust.load(GTO)
    transfer = lowthrust.optimize(problem)
    flight = lowthrust.export.fly(transfer, 20)
    path = tmp_path / "steering.csv"
    lowthrust.export_steering(transfer, str(path), flight=flight)
    with open(path) as stream:
        rows = list(csv.DictReader(stream))
    assert list(rows[0]) == ["utc", "days", "thrust[N]", "u_r[-]", "u_t[-]", "u_n[-]",
                             "in_plane[deg]", "out_of_plane[deg]"]
    assert len(rows) == len(flight.trajectory)
    thrust = np.array([float(r["thrust[N]"]) for r in rows])
    u = np.array([[float(r[k]) for k in ("u_r[-]", "u_t[-]", "u_n[-]")] for r in rows])
    dates = [datetime.strptime(r["utc"], ISO) for r in rows]
    assert dates[0] == datetime(2000, 1, 1) and all(b > a for a, b in zip(dates, dates[1:]))

    full, off = thrust == 0.35, thrust == 0.0
    partial = ~(full | off)
    assert np.all((thrust >= 0) & (thrust <= 0.35))
    assert off.sum() > 100  # the shadow's steps: 0 N and no direction
    np.testing.assert_array_equal(u[off], 0.0)
    np.testing.assert_allclose(np.linalg.norm(u[~off], axis=1), 1.0, atol=1e-8)  # 9 digits
    # A step is partly thrusting only when it holds a shadow crossing: at most 2 a revolution.
    assert partial.sum() <= 2 * flight.figures["revolutions"] + 2
    # The thrust read from the mass flow gives back the flight's propellant (to the steps that
    # are partly thrusting, whose fraction the table keeps exactly: a relative 1e-6).
    days = np.array([float(r["days"]) for r in rows])
    burnt = np.sum(thrust[:-1] * np.diff(days) * 86400.0) / transfer.problem.exhaust_velocity
    assert burnt == pytest.approx(flight.figures["propellant_kg"], rel=1e-6)
    # The angles are those of the direction.
    angles = np.array([[float(r["in_plane[deg]"]), float(r["out_of_plane[deg]"])] for r in rows])
    np.testing.assert_allclose(np.sin(np.radians(angles[~off, 1])), u[~off, 2], atol=1e-6)


def test_export_command_writes_both_files_and_refuses_a_file_without_epoch(cli, lt, tmp_path):
    done = cli("export", GTO, "--oem", tmp_path / "t.oem", "--steering", tmp_path / "s.csv",
               "--points-per-revolution", POINTS, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert read_oem(tmp_path / "t.oem")[1]["OBJECT_ID"] == "UNKNOWN"
    assert (tmp_path / "s.csv").read_text().startswith("utc,days,thrust[N],")
    assert sorted(os.listdir(tmp_path)) == ["s.csv", "t.oem"]  # no partial file, no report

    refused = cli("export", NO_EPOCH, "--oem", tmp_path / "x.oem", cwd=tmp_path)
    assert refused.returncode == 2
    assert refused.stderr.count("\n") == 1 and "lowthrust: error:" in refused.stderr
    assert "has no <epoch>" in refused.stderr and "Newton" not in refused.stdout
    assert not (tmp_path / "x.oem").exists()

    with pytest.raises(lowthrust.InputError, match="has no <epoch>"):
        lowthrust.export_oem(lowthrust.optimize(lowthrust.load(NO_EPOCH)),
                             str(tmp_path / "y.oem"))
