"""The Moon, the Sun and the drag from Python: the keywords write the problem file's elements and
read back into the records, the sweep's parameters set them, a problem without its date is refused
naming <epoch>, and GTO to GEO with the Sun and the Moon solves from the file's guess."""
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
