"""The plot's thrust-direction panel: continuous lines, and the rows without thrust (the coast arcs
of a minimum-propellant trajectory, the shadow of an eclipse trajectory) left out of them and
shaded; the duty cycle beside the mass, only when the file has the throttle column."""
import numpy as np
import pytest

from lowthrust import plot
from trajfile import write_equinoctial

pytest.importorskip("matplotlib")


def with_columns(path, off, **columns):
    """Appends columns (name -> values per row, titled name[-]) to the rows of a trajectory file,
    and zeroes |u| and the steering columns of the rows of the mask off, as the propagation writes
    a coast or shadow row."""
    lines = path.read_text().splitlines()
    title = lines[1] + "".join(f"  {name}[-]" for name in columns)
    rows = [line.split() for line in lines[2:] if line and not line.startswith("%")]
    out = [lines[0], title]
    for k, row in enumerate(rows):
        if off[k]:
            row[-6:] = ["0"] * 6  # |u| and the direction's five columns
        row.extend("%.8f" % values[k] for values in columns.values())
        out.append(" ".join(row))
    path.write_text("\n".join(out) + "\n\n%END\n")
    return path


def with_throttle(path, throttle, duty=None):
    extra = {"throttle": throttle} if duty is None else {"throttle": throttle, "duty": duty}
    return with_columns(path, np.asarray(throttle) == 0.0, **extra)


def gid_patches(fig, gid):
    return [p for ax in fig.axes for p in ax.patches if p.get_gid() == gid]


def span_x(patches):
    """The (start, stop) times of axvspan patches."""
    return [tuple(np.unique(np.atleast_2d(p.get_xy())[:, 0])[[0, -1]]) for p in patches]


def direction_lines(fig):
    ax = next(ax for ax in fig.axes if ax.get_title() == "thrust direction")
    return {line.get_label(): line for line in ax.get_lines()}


def test_coast_arcs_are_shaded_and_gaps_in_the_direction(tmp_path):
    throttle = np.ones(60)
    throttle[[3, 4, 5, 20, 41, 59]] = 0.0
    throttle[30] = 0.4  # a smoothed row past its middle: coasting
    throttle[31] = 0.6
    duty = np.linspace(1.0, 0.6, 60)
    path = with_throttle(write_equinoctial(tmp_path / "t.txt", costates=False), throttle, duty)
    tr = plot.read_trajectory(path)
    assert "throttle" in tr and "duty" in tr

    fig = plot.plot_trajectory(tr)
    t, coast = tr["t"], throttle < 0.5
    # One band per run of coast rows, reaching halfway to the thrusting rows around it.
    assert span_x(gid_patches(fig, "coast-arc")) == plot.row_spans(t, coast)
    assert len(gid_patches(fig, "coast-arc")) == 5
    # The direction is drawn for the thrusting rows only: the coast rows' zeros are no direction,
    # and the smoothed row at 0.6 keeps a unit direction.
    for label in ("along-track uT", "in-plane normal uN", "out-of-plane uW"):
        y = direction_lines(fig)[label].get_ydata()
        np.testing.assert_array_equal(np.isnan(y), coast, err_msg=label)
    u = np.vstack([direction_lines(fig)[k].get_ydata() for k in direction_lines(fig)])
    np.testing.assert_allclose(np.linalg.norm(u[:, ~coast], axis=0), 1.0, rtol=1e-12)
    duty_lines = [line for ax in fig.axes for line in ax.get_lines()
                  if line.get_gid() == "duty-cycle"]
    assert len(duty_lines) == 1
    np.testing.assert_allclose(duty_lines[0].get_ydata(), duty, atol=1e-8)  # 8 printed decimals


def test_shadow_rows_are_shaded_and_never_drawn_at_zero(tmp_path):
    # An eclipse file: every revolution meets the shadow (shadow > 0 throughout), the thrust is
    # off at the rows in the umbra (|u| and the direction 0).
    off = np.zeros(60, dtype=bool)
    off[[7, 8, 9, 25, 26, 50]] = True
    path = with_columns(write_equinoctial(tmp_path / "t.txt", costates=False), off,
                        shadow=np.full(60, 0.04))
    tr = plot.read_trajectory(path)
    fig = plot.plot_trajectory(tr)
    assert span_x(gid_patches(fig, "shadow-arc")) == plot.row_spans(tr["t"], off)
    assert gid_patches(fig, "coast-arc") == []
    for label, line in direction_lines(fig).items():
        y = line.get_ydata()
        np.testing.assert_array_equal(np.isnan(y), off, err_msg=label)
        assert np.all(y[~off] != 0.0)  # 0.8, 0.5, 0.1 normalised: no component is 0
    labels = [t.get_text() for t in direction_lines(fig)["along-track uT"].axes.get_legend()
              .get_texts()]
    assert "in the shadow" in labels


@pytest.mark.parametrize("throttle_column", [False, True])
def test_files_without_coasts_get_no_marks(tmp_path, throttle_column):
    # A minimum-time file (no column), and a propellant file thrusting throughout.
    path = write_equinoctial(tmp_path / "t.txt", costates=False)
    if throttle_column:
        with_throttle(path, np.ones(60))
    fig = plot.plot_trajectory(plot.read_trajectory(path))
    assert gid_patches(fig, "coast-arc") == [] and gid_patches(fig, "shadow-arc") == []
    assert not any(line.get_gid() == "duty-cycle" for ax in fig.axes for line in ax.get_lines())
    for line in direction_lines(fig).values():
        assert np.isfinite(line.get_ydata()).all()


def test_every_line_is_in_a_legend(tmp_path):
    path = with_throttle(write_equinoctial(tmp_path / "t.txt", costates=False),
                         np.r_[np.ones(30), np.zeros(30)], np.linspace(1.0, 0.5, 60))
    fig = plot.plot_trajectory(plot.read_trajectory(path))
    keyed = {text.get_text() for ax in fig.axes if ax.get_legend() is not None
             for text in ax.get_legend().get_texts()}
    for ax in (ax for ax in fig.axes if ax.name != "3d"):  # the orbits are keyed by a colorbar
        for line in ax.get_lines():
            assert line.get_label() in keyed, (ax.get_title(), line.get_label())
    assert "duty cycle" in keyed


def test_in_plane_angle_is_unwrapped_across_180_degrees():
    # The angle turning steadily through +-180 deg, as it does once per revolution near GEO; a
    # gap (NaN) in the middle does not break the count of turns.
    turning = np.arange(0.0, 1000.0, 25.0)
    wrapped = (turning + 180.0) % 360.0 - 180.0
    wrapped[10] = np.nan
    unwrapped = plot.unwrap_degrees(wrapped)
    assert np.isnan(unwrapped[10])
    # The wrap is undone by whole turns: exact up to the rounding of degrees to radians and back.
    np.testing.assert_allclose(np.delete(unwrapped, 10), np.delete(turning, 10), atol=1e-9)
    ax = plot.plot_angles(np.arange(len(turning)), wrapped, np.zeros(len(turning)),
                          off=np.arange(len(turning)) == 3)
    psi = ax.get_lines()[0].get_ydata()
    assert np.isnan(psi[3]) and np.nanmax(np.abs(np.diff(psi))) == pytest.approx(25.0)
