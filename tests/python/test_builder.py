"""The problem builder: keywords in the file's units, replace, and the problem file written back."""
import math
import os
from datetime import datetime

import pytest

from conftest import EXAMPLES


@pytest.fixture
def lt(lt):
    import lowthrust
    return lowthrust


DEFINITION = ("cj2", "durationDays", "epoch", "hasEpoch", "mu", "radius")
STATE = ("sma", "eccentricity", "inclination", "argumentOfPericenter",
         "rightAscensionOfAscendingNode", "mass")
CONTEXT = ("initGuessMultiStart", "initGuessMultiStartMaxAttempts", "initguess_duration",
           "maxIter", "outputCostates", "outputFilename", "outputNbOfPoints", "rTol",
           "reportFilename")


def records(problem):
    """Every figure of the records Python can read, for comparing two problems exactly."""
    d, c = problem.definition, problem.context
    thruster = d.spacecraft.propulsion
    return ({k: getattr(d, k) for k in DEFINITION},
            {k: (getattr(d.state0, k), getattr(d.statef, k)) for k in STATE},
            str(d.constraintType), str(d.objtype), str(d.eclipse), d.spacecraft.name,
            d.spacecraft.mass, thruster.Fth, thruster.g0Isp,
            {k: getattr(c, k) for k in CONTEXT}, list(c.initguess))


@pytest.fixture
def gto1(lt):
    return lt.Problem(
        spacecraft=lt.Spacecraft(mass_kg=1200, thrust_n=0.31158, isp_s=1800, name="GTO-1"),
        orbit=lt.Keplerian(sma_m=11359.07e3 / (1 - 0.7306 ** 2), ecc=0.7306, inc_deg=28.5),
        target=lt.Equinoctial(sma_m=42164137.0), eclipse="cylindrical",
        epoch=datetime(2000, 3, 22, 6, 30), objective="time")


def test_keywords_reach_the_records_in_si_units(lt, gto1):
    d = gto1.definition
    assert (gto1.mass_kg, gto1.thrust_n, d.spacecraft.name) == (1200, 0.31158, "GTO-1")
    assert gto1.exhaust_velocity == pytest.approx(1800 * 9.80665, rel=1e-15)
    assert d.state0.inclination == pytest.approx(math.radians(28.5), rel=1e-15)
    assert d.state0.sma * (1 - 0.7306 ** 2) == pytest.approx(11359.07e3, rel=1e-15)
    assert (gto1.eclipse, gto1.epoch, gto1.objective) == \
        ("cylindrical", datetime(2000, 3, 22, 6, 30), "time")
    assert "GTO-1" in repr(gto1) and "i 28.5 deg" in repr(gto1)


@pytest.mark.parametrize("path", ["gto_geo.xml", "gto_geo_eclipse.xml", "gto_geo_propellant.xml",
                                  "leo_geo.xml", "sma_ecc_inc_raan.xml"])
def test_a_file_written_back_reads_back_to_the_same_records(lt, path, tmp_path):
    problem = lt.load(os.path.join(EXAMPLES, path))
    problem.write_xml(tmp_path / "again.xml")
    assert records(lt.load(tmp_path / "again.xml")) == records(problem)


def test_a_built_problem_written_back_reads_back_to_the_same_records(lt, gto1, tmp_path):
    gto1.write_xml(tmp_path / "gto1.xml")
    assert records(lt.load(tmp_path / "gto1.xml")) == records(gto1)


def test_replace_returns_a_new_problem_and_leaves_the_old_one(lt, gto1):
    changed = gto1.replace(inc_deg=10, eclipse="conical", thrust_n=0.3,
                           objective="propellant", duration_days=250)
    assert changed.definition.state0.inclination == pytest.approx(math.radians(10), rel=1e-15)
    assert (changed.eclipse, changed.thrust_n, changed.objective) == ("conical", 0.3, "propellant")
    assert "i 10 deg" in repr(changed) and "eclipse conical" in repr(changed)
    assert "in 250 d" in repr(changed)
    assert (gto1.eclipse, gto1.thrust_n) == ("cylindrical", 0.31158)
    back = changed.replace(objective="time")
    assert back.objective == "time" and back.definition.durationDays == 0


def test_true_longitude_is_the_mean_anomaly_of_the_same_place(lt):
    # nu = 90 deg on e = 0.5: E = 2 atan(sqrt(1/3) tan 45deg) = 60 deg, M = E - e sin E.
    expected = math.degrees(math.pi / 3 - 0.5 * math.sin(math.pi / 3))
    from lowthrust.problem import mean_anomaly_deg
    assert mean_anomaly_deg(0.5, 20.0, 30.0, 140.0) == pytest.approx(expected, abs=1e-12)
    assert mean_anomaly_deg(0.0, 0.0, 0.0, -90.0) == pytest.approx(270.0, abs=1e-12)


@pytest.mark.parametrize("changes, error, message", [
    ({"thrust_n": -1.0}, "InputError", "problem:6: <spacecraft>/<thrust> must be positive"),
    ({"ecc": 1.5}, "InputError", "eccentricity"),
    ({"eclipse": "umbra"}, ValueError, "eclipse must be one of none, cylindrical, conical"),
    ({"objective": "mass"}, ValueError, "objective must be 'time' or 'propellant'"),
    ({"objective": "propellant"}, "InputError", "<duration>"),
    ({"epoch": None}, "InputError", "an eclipse model needs the start date"),
    ({"incl_deg": 3}, TypeError, "unknown keyword 'incl_deg'"),
    ({"thrust_n": "0.3"}, TypeError, "thrust_n must be a number"),
    ({"ha_m": 1e6}, ValueError, "the start orbit is given by sma_m and ecc"),
])
def test_a_bad_keyword_is_refused_by_the_checks_of_a_file(lt, gto1, changes, error, message):
    error = getattr(lt, error) if isinstance(error, str) else error
    with pytest.raises(error) as caught:
        gto1.replace(**changes)
    assert message in str(caught.value)
    assert "/tmp" not in str(caught.value)


def test_the_records_alone_keep_the_old_constructor(lt):
    problem = lt.load(os.path.join(EXAMPLES, "gto_geo.xml"))
    bare = lt.Problem(problem.definition, problem.context)
    assert bare.mass_kg == 1500
    with pytest.raises(ValueError, match="problem file is unknown"):
        bare.to_xml()
    with pytest.raises(TypeError, match="needs target="):
        lt.Problem(spacecraft=lt.Spacecraft(1, 1, 1), orbit=lt.Keplerian(sma_m=7e6, ecc=0))
