"""Reading trajectory files and drawing them."""
import math

import numpy as np
import pytest

from lowthrust import plot
from trajfile import gto_to_geo_rows, write_cartesian, write_equinoctial, write_keplerian

MARS_MU = 4.282837e13  # [m^3/s^2]


@pytest.mark.parametrize("costates,control", [(True, True), (False, True), (False, False)])
def test_reads_equinoctial_columns_by_title(tmp_path, costates, control):
    path = write_equinoctial(tmp_path / "t.txt", costates=costates, control=control)
    tr = plot.read_trajectory(path)
    assert tr.format == "equinoctial"
    assert len(tr) == 60
    assert ("lsma" in tr) == costates and ("psi" in tr) == control
    assert tr["mass"][0] == 1200.0 and tr["t"][-1] == pytest.approx(120.0)
    # The averaged file's first column is the semi-major axis itself (costate title "lsma").
    assert tr.elements["sma"][0] == pytest.approx(24505e3)


def test_keplerian_and_equinoctial_files_give_the_same_elements(tmp_path):
    eq = plot.read_trajectory(write_equinoctial(tmp_path / "eq.txt")).elements
    kep = plot.read_trajectory(write_keplerian(tmp_path / "kep.txt")).elements
    for key in ("sma", "ecc", "inc", "ex", "ey", "hx", "hy"):
        # 15 significant digits in the file, degrees and back: a few ulps.
        np.testing.assert_allclose(kep[key], eq[key], rtol=1e-12, atol=1e-13, err_msg=key)


def test_orbit_points_lie_on_the_osculating_ellipse():
    a, e, inc, raan = 24505e3, 0.7, math.radians(7), math.radians(40)
    xyz = plot.orbit_points(a, e * math.cos(raan), e * math.sin(raan),
                            math.tan(inc / 2) * math.cos(raan), math.tan(inc / 2) * math.sin(raan))
    r = np.linalg.norm(xyz, axis=0)
    # Relative rounding of a few trigonometric evaluations.
    assert r.min() == pytest.approx(a * (1 - e), rel=1e-9)
    assert r.max() == pytest.approx(a * (1 + e), rel=1e-3)  # 181 samples straddle apoapsis
    normal = np.cross(xyz[:, 10], xyz[:, 50])
    assert math.degrees(math.acos(normal[2] / np.linalg.norm(normal))) == pytest.approx(7, abs=1e-9)


@pytest.mark.parametrize("content,message", [
    ("", "no column titles"),
    ("%\n%     t (MJD)   p[DU]  ex[-]  ey[-]  hx[-]  hy[-]  L[rad]  mass[kg]\n\n%END\n",
     "holds no trajectory points"),
    ("%\n%     t (MJD)   p[DU]  ex[-]  ey[-]  hx[-]  hy[-]  L[rad]  mass[kg]\n1 2 3\n",
     "line 3: 3 columns, expected 8"),
    ("%\n%     t (MJD)   p[DU]  ex[-]  ey[-]  hx[-]  hy[-]  L[rad]  mass[kg]\n1 2 3 4 5 6 x 8\n",
     "line 3: not a row of numbers"),
    ("%\n%     t   foo  bar\n1 2 3\n", "unknown column titles"),
    ("%\n%     t   [m]  (rad)\n1 2 3\n", r"unknown column titles: t \[m\] \(rad\)"),
])
def test_bad_trajectory_files_are_reported(tmp_path, content, message):
    path = tmp_path / "bad.txt"
    path.write_text(content)
    with pytest.raises(plot.TrajectoryFileError, match=message):
        plot.read_trajectory(path)


def test_missing_trajectory_file_is_reported(tmp_path):
    with pytest.raises(plot.TrajectoryFileError, match="cannot read trajectory file"):
        plot.read_trajectory(tmp_path / "nothing.txt")


@pytest.mark.parametrize("writer", [write_equinoctial, write_keplerian])
def test_plot_writes_a_png(tmp_path, writer):
    tr = plot.read_trajectory(writer(tmp_path / "t.txt"))
    plot.plot_trajectory(tr, tmp_path / "f.png")
    assert (tmp_path / "f.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_of_a_single_point(tmp_path):
    path = write_equinoctial(tmp_path / "t.txt", rows=gto_to_geo_rows()[:1])
    plot.plot_trajectory(plot.read_trajectory(path), tmp_path / "f.png")
    assert (tmp_path / "f.png").stat().st_size > 0


def test_cartesian_file_gives_its_own_central_body(tmp_path):
    # Circular orbits around Mars: with the Earth's mu the same positions and velocities would
    # describe hyperbolas.  The file's mu wins over the default; an old file takes the given one.
    tr = plot.read_trajectory(write_cartesian(tmp_path / "mars.txt", MARS_MU, [4e6, 8e6]))
    assert (tr.version, tr.mu, tr.radius) == (2, MARS_MU, 3389500.0)
    np.testing.assert_allclose(tr.elements["sma"], [4e6, 8e6], rtol=1e-12)
    np.testing.assert_allclose(tr.elements["ecc"], 0.0, atol=1e-12)
    assert plot.read_trajectory(write_keplerian(tmp_path / "old.txt"), mu=MARS_MU).version == 1


def test_drawing_leaves_the_backend_and_uses_the_given_axes(tmp_path):
    import matplotlib
    from matplotlib.figure import Figure

    backend = matplotlib.get_backend()
    tr = plot.read_trajectory(write_equinoctial(tmp_path / "t.txt"))
    fig = plot.plot_trajectory(tr)
    assert isinstance(fig, Figure) and len(fig.axes) >= 7
    ax = Figure().subplots()
    assert plot.plot_angles(tr["t"], tr["psi"], tr["xi"], ax=ax) is ax
    assert matplotlib.get_backend() == backend
