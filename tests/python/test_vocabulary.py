"""One vocabulary: what an output writes reads back where an input takes it (the objective's
spelling, a date alone), and angles are given in [0, 360) everywhere."""
import json
import os

import pytest

import lowthrust as api
from conftest import EXAMPLES, run_cli


def _with(tmp_path, example, old, new):
    text = open(os.path.join(EXAMPLES, example)).read()
    assert old in text
    path = tmp_path / example
    path.write_text(text.replace(old, new, 1))
    return str(path)


def test_the_json_objective_and_a_date_alone_read_back(lt, tmp_path):
    done = run_cli("solve", os.path.join(EXAMPLES, "gto_geo.xml"), "--json", "-", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    objective = json.loads(done.stdout[:done.stdout.rindex("}") + 1])["objective"]
    path = _with(tmp_path, "gto_geo.xml", 'objective="MIN TIME"', f'objective="{objective}"')
    assert str(api.load(path).definition.objtype.name) == "MIN_TIME"
    # A date alone is its midnight, UTC, in a file as in a sweep's --vary epoch=.
    dated = _with(tmp_path, "gto_geo_eclipse.xml", "2000-01-01T00:00:00", "2000-03-22")
    assert api.load(dated).definition.epoch == pytest.approx(80.5, abs=1e-9)


def test_trajectory_angles_lie_in_0_360(lt):
    frame = api.optimize(api.load(os.path.join(EXAMPLES, "gto_geo.xml"))).trajectory(
        points_per_revolution=4)
    for column in ("aop", "raan"):
        values = frame[column].to_numpy()
        assert ((values >= 0.0) & (values < 360.0)).all(), column


def test_every_json_figure_is_an_attribute_and_rows_have_their_date(lt):
    transfer = api.optimize(api.load(os.path.join(EXAMPLES, "gto_geo_eclipse.xml")))
    figures = transfer.to_dict()
    assert transfer.shadow_days == figures["shadow_days"] > 0
    assert transfer.eclipse_revolutions == figures["eclipse_revolutions"] > 0
    assert transfer.terminal_miss == figures["convergence"]["terminal_miss"]
    frame = transfer.trajectory(points_per_revolution=2)
    # The example starts on 2000-01-01T00:00:00 UTC; the last row is the transfer's length later
    # (to the microsecond: pandas' timedelta of a float day count).
    assert str(frame["utc"].iloc[0]) == "2000-01-01 00:00:00"
    elapsed = (frame["utc"].iloc[-1] - frame["utc"].iloc[0]).total_seconds() / 86400
    assert elapsed == pytest.approx(frame["t"].iloc[-1], abs=1e-9)
    plain = api.optimize(api.load(os.path.join(EXAMPLES, "gto_geo.xml")))
    assert plain.shadow_days is None and "utc" not in plain.trajectory(points_per_revolution=2)


def test_the_namespace_shows_the_curated_names():
    """dir(lowthrust) shows the package's interface, not the extension's re-exported records or
    typing helpers; every name of __all__ is there and the old names still import."""
    shown = dir(api)
    assert set(api.__all__) <= set(shown)
    assert "Any" not in shown and "setLogLevel" not in shown and len(shown) < 30
    assert callable(api.solve)  # the extension's names stay importable for existing programs
