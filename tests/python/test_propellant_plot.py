"""The plot of a minimum-propellant trajectory: its coast arcs and duty cycle, only when the file
has the throttle column."""
import numpy as np
import pytest

from lowthrust import plot
from trajfile import write_equinoctial

pytest.importorskip("matplotlib")


def with_throttle(path, throttle, duty=None):
    """Appends the throttle[-] (and duty[-]) columns to the rows of a trajectory file, and zeroes
    the steering columns of the coast rows as the propagation writes them."""
    lines = path.read_text().splitlines()
    title = lines[1] + "  throttle[-]" + ("      duty[-]" if duty is not None else "")
    rows = [line.split() for line in lines[2:] if line and not line.startswith("%")]
    out = [lines[0], title]
    for k, row in enumerate(rows):
        if throttle[k] == 0.0:
            row[-6:] = ["0"] * 6  # |u| and the direction's five columns
        row.append("%.8f" % throttle[k])
        if duty is not None:
            row.append("%.8f" % duty[k])
        out.append(" ".join(row))
    path.write_text("\n".join(out) + "\n\n%END\n")
    return path


def coast_ticks(fig):
    return [line for ax in fig.axes for line in ax.get_lines() if line.get_gid() == "coast-arc"]


def test_coast_rows_are_ticked_and_left_out_of_the_angles(tmp_path):
    throttle = np.ones(60)
    throttle[[3, 4, 5, 20, 41, 59]] = 0.0
    throttle[30] = 0.4  # a smoothed row past its middle: coasting
    throttle[31] = 0.6
    duty = np.linspace(1.0, 0.6, 60)
    path = with_throttle(write_equinoctial(tmp_path / "t.txt", costates=False), throttle, duty)
    tr = plot.read_trajectory(path)
    assert "throttle" in tr and "duty" in tr

    fig = plot.plot_trajectory(tr)
    ticks = coast_ticks(fig)
    assert len(ticks) == 1
    np.testing.assert_array_equal(ticks[0].get_xdata(), tr["t"][throttle < 0.5])
    # The angles are drawn for the thrusting rows only (the coast rows' zeros are no direction).
    angles = [line for line in ticks[0].axes.get_lines() if line.get_label() == "in-plane psi"]
    np.testing.assert_array_equal(angles[0].get_xdata(), tr["t"][throttle >= 0.5])
    duty_lines = [line for ax in fig.axes for line in ax.get_lines()
                  if line.get_gid() == "duty-cycle"]
    assert len(duty_lines) == 1
    np.testing.assert_allclose(duty_lines[0].get_ydata(), duty, atol=1e-8)  # 8 printed decimals


@pytest.mark.parametrize("throttle_column", [False, True])
def test_files_without_coasts_get_no_marks(tmp_path, throttle_column):
    # A minimum-time file (no column), and a propellant file thrusting throughout.
    path = write_equinoctial(tmp_path / "t.txt", costates=False)
    if throttle_column:
        with_throttle(path, np.ones(60))
    fig = plot.plot_trajectory(plot.read_trajectory(path))
    assert coast_ticks(fig) == []
    assert not any(line.get_gid() == "duty-cycle" for ax in fig.axes for line in ax.get_lines())
