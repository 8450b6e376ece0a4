"""The units the bindings expose are the library's one set (problemUnits): the same figures as the
solve's report."""
import json
import math
import os

from conftest import EXAMPLES


def test_bindings_expose_the_problem_units(lt):
    main = lt
    definition, context = main.readXml(os.path.join(EXAMPLES, "gto_geo.xml"))
    context.reportFilename = ""
    context.outputFilename = ""
    units = main.problemUnits(definition)
    # The GTO example: 1500 kg, 0.35 N, a GEO target (closed forms within a few roundings).
    a, mu = 42164137.0, 3.986004418e14
    assert (units["lengthUnit"], units["muUnit"], units["massUnit"]) == (a, mu, 1500.0)
    v = math.sqrt(mu / a)
    assert math.isclose(units["velocityUnit"], v, rel_tol=1e-14)
    assert math.isclose(units["thrustRatio"], 0.35 / 1500.0 * a * a / mu, rel_tol=1e-14)
    assert math.isclose(units["timeUnit"], 1500.0 * v / 0.35, rel_tol=1e-14)

    code, failure, report, _, _, _ = main.solveTransfer(definition, context, False)
    assert code == 0, failure
    figures = json.loads(report)
    # The report's numbers are printed to full precision: the solve's own units, bit for bit.
    assert figures["scale1_s"] == units["timeUnit"]
    assert figures["scale2"] == units["thrustRatio"]

    assert figures["longitude_rad"] == figures["unknowns"][6] / units["thrustRatio"]
