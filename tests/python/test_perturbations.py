"""The Moon, the Sun and the drag from Python: the keywords write the problem file's elements and
read back into the records, the sweep's parameters set them, a problem without its date is refused
naming <epoch>, and GTO to GEO with the Sun and the Moon solves from the file's guess."""
import math
import os
from datetime import datetime

import pytest

import lowthrust

from conftest import EXAMPLES

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")


def test_keywords_write_the_elements_and_read_back():
    plain = lowthrust.load(GTO_GEO)
    assert not (plain.definition.moon or plain.definition.sun or plain.definition.drag)
    dated = plain.replace(epoch=datetime(2025, 3, 1))
    p = dated.replace(moon=True, sun=True, drag=True, area=12.0, cd=2.2)
    d = p.definition
    assert (d.moon, d.sun, d.drag) == (True, True, True)
    assert (d.spacecraft.area, d.spacecraft.cd) == (12.0, 2.2)
    assert "<perturbations>" in p.to_xml()
    # Switched off one by one: the section goes with the last.
    q = p.replace(moon=False, drag=False)
    assert (q.definition.moon, q.definition.sun, q.definition.drag) == (False, True, False)
    assert "<perturbations>" not in q.replace(sun=False).to_xml()
    with pytest.raises(TypeError, match="True or False"):
        dated.replace(moon=1)


@pytest.mark.parametrize("changes, needed", [
    (dict(sun=True), "<epoch>"),
    (dict(drag=True, epoch=datetime(2025, 3, 1)), "<area>"),
])
def test_a_perturbation_without_what_it_needs_is_refused(changes, needed):
    with pytest.raises(lowthrust.InputError, match=needed):
        lowthrust.load(GTO_GEO).replace(**changes)


def test_sweep_parameters_set_the_perturbations():
    from lowthrust.sweep.parameters import PARAMETERS

    definition = lowthrust.load(GTO_GEO).definition
    for name, value, read in [("moon", 1.0, lambda d: d.moon), ("sun", 1.0, lambda d: d.sun),
                              ("drag", 1.0, lambda d: d.drag),
                              ("area", 7.5, lambda d: d.spacecraft.area),
                              ("cd", 2.1, lambda d: d.spacecraft.cd)]:
        PARAMETERS[name].set(definition, value, definition)
        assert PARAMETERS[name].get(definition) == value
        assert read(definition) in (True, value)
    assert PARAMETERS["moon"].check(0.5) is not None


def test_gto_geo_with_the_sun_and_the_moon_solves():
    # From the file's guess: the bodies move the transfer by a fraction of a percent (they are
    # 2 % of the thrust at the apogee, and partly average out).
    p = lowthrust.load(GTO_GEO).replace(epoch=datetime(2025, 3, 1))
    plain = lowthrust.optimize(p)
    perturbed = lowthrust.optimize(p.replace(moon=True, sun=True))
    assert abs(perturbed.duration_days - plain.duration_days) / plain.duration_days < 0.01
    assert perturbed.duration_days != plain.duration_days


GEO = """<problem>
  <mode value="Simulation"/>
  <epoch>2025-01-01</epoch>
  <spacecraft name="geo"><thrust>0.3</thrust><Isp>1800</Isp><mass>1200</mass></spacecraft>
  <dynamics><mu>3.986004418e14</mu><j2>0</j2><radius>6378137</radius>
    <perturbations><moon/><sun/></perturbations></dynamics>
  <orbit type="KEPLERIAN"><sma>42164137</sma><ecc>0.00001</ecc><inc>0</inc><aop>0</aop>
    <raan>0</raan><L>0</L></orbit>
  <target type="EQUINOCTIAL"><sma>42164137</sma><ex>0</ex><ey>0</ey><hx>0</hx><hy>0</hy></target>
  <output><ephemerides filename="coast.txt"/></output>
</problem>
"""


@pytest.mark.parametrize("extra", [[], ["--osculating"]])
def test_propagate_coasts_the_start_orbit(tmp_path, cli, extra):
    # A year in GEO from 2025-01-01 under the Moon and the Sun: the inclination grows by 0.95 deg
    # (the C++ tests hold the averaged drift to the osculating one); here the command, its file.
    problem = tmp_path / "geo.xml"
    problem.write_text(GEO)
    out = tmp_path / "coast.txt"
    run = cli("propagate", problem, "--coast-days", "365", "--trajectory", out, *extra)
    assert run.returncode == 0, run.stderr
    rows = [line.split() for line in out.read_text().splitlines()
            if line and not line.startswith("%")]
    last = [float(v) for v in rows[-1]]
    assert last[0] == pytest.approx(365.0)
    inclination = 2 * math.degrees(math.atan(math.hypot(last[4], last[5])))
    assert 0.9 < inclination < 1.0


def test_propagate_coast_refusals(tmp_path, cli):
    problem = tmp_path / "geo.xml"
    problem.write_text(GEO.replace("<epoch>2025-01-01</epoch>", ""))
    run = cli("propagate", problem, "--coast-days", "30")
    assert run.returncode == 2 and "<epoch>" in run.stderr
    problem.write_text(GEO)
    run = cli("propagate", problem, "--osculating")
    assert run.returncode == 2 and "--coast-days" in run.stderr


def test_the_search_reaches_the_perturbed_transfer_by_continuation():
    # GTO-1 without a guess: the unperturbed extremals found first, the Moon and the Sun grown on
    # them; the transfer is the one a solve from the file's guess would refine (days within 1 %).
    p_m, ecc = 11359.07e3, 0.7306
    gto1 = lowthrust.Problem(
        spacecraft=lowthrust.Spacecraft(mass_kg=1200, thrust_n=0.31158, isp_s=1800, name="GTO-1"),
        orbit=lowthrust.Keplerian(sma_m=p_m / (1 - ecc ** 2), ecc=ecc, inc_deg=28.5),
        target=lowthrust.Equinoctial(sma_m=42164137.0), target_kind="ORBIT", objective="time",
        epoch=datetime(2025, 3, 1))
    plain = lowthrust.optimize(gto1)
    perturbed = lowthrust.optimize(gto1.replace(moon=True, sun=True))
    assert perturbed.search.route == "perturbation continuation"
    assert abs(perturbed.duration_days - plain.duration_days) / plain.duration_days < 0.01


def test_the_shadow_and_the_bodies_together_solve():
    # The eclipse example with the Moon and the Sun: the shadow's arcs and the bodies' forces in one
    # right-hand side (the C++ tests hold its rates to the Hamiltonian's derivatives); the solve
    # converges from the file's guess, still coasts in the shadow, and the bodies move the transfer
    # by a fraction of a percent, as without the shadow.
    p = lowthrust.load(os.path.join(EXAMPLES, "gto_geo_eclipse.xml"))
    plain = lowthrust.optimize(p)
    both = lowthrust.optimize(p.replace(moon=True, sun=True))
    assert both.shadow_days > 0.5 * plain.shadow_days > 0
    assert abs(both.duration_days - plain.duration_days) / plain.duration_days < 0.01
    assert both.duration_days != plain.duration_days
