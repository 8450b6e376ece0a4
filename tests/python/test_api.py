"""The Pythonic layer: load, optimize, Problem, Transfer, InputError, SolveError."""
import glob
import json
import math
import os
import pydoc

import numpy as np
import pytest

import lowthrust as api
from conftest import EXAMPLES

GTO_GEO = os.path.join(EXAMPLES, "gto_geo.xml")
ALL_EXAMPLES = sorted(glob.glob(os.path.join(EXAMPLES, "*.xml")))


@pytest.fixture(scope="module")
def gto(lt):
    """The GTO -> GEO example solved through the Pythonic layer (lt: the module is built)."""
    return api.optimize(api.load(GTO_GEO))


@pytest.mark.parametrize("example", ALL_EXAMPLES, ids=os.path.basename)
def test_optimize_solves_every_example_with_the_figures_of_solve(lt, example):
    problem = api.load(example)
    # The minimum-time transfer of every file (a MIN PROPELLANT file's own answer is tested in
    # test_propellant.py).
    transfer = api.optimize(problem, objective="time")
    # The same numbers as the extension module's solve, which the command line has always shown.
    d, c = lt.readXml(example)
    c.reportFilename = c.outputFilename = ""  # no files in the working folder
    s = lt.LtProblemSolution()
    assert lt.solve(d, c, s, False) == 0
    assert transfer.duration_days == s.duration
    assert transfer.dv == s.dvcost
    assert transfer.revolutions == s.nbRevolutions
    np.testing.assert_array_equal(transfer.unknowns, np.array(s.solution))
    assert isinstance(transfer.unknowns, np.ndarray) and transfer.unknowns.shape == (7,)
    assert transfer.final_mass_kg == pytest.approx(problem.mass_kg - transfer.propellant_kg,
                                                   abs=1e-9)
    assert transfer.residual_norm < 1e-6 and transfer.iterations >= 1
    assert transfer.final_elements["sma_m"] == pytest.approx(d.statef.sma, rel=1e-6)
    assert json.loads(json.dumps(transfer.to_dict())) == transfer.to_dict()
    assert transfer.to_dict()["constraint"] == problem.constraint


def test_optimize_takes_keywords_only(lt, gto):
    problem = api.load(GTO_GEO)
    # From the solution the Newton method needs one iteration.
    again = api.optimize(problem, guess=gto.unknowns, tol=1e-10)
    assert again.iterations == 1
    np.testing.assert_allclose(again.unknowns, gto.unknowns, rtol=0, atol=1e-7)
    with pytest.raises(TypeError):
        api.optimize(problem, gto.unknowns)  # noqa: the guess is a keyword
    # The same extremal by forward differences of the residuals: a residual per unknown and
    # iteration instead of one propagation that carries the derivatives.
    integrated = api.optimize(problem)
    by_differences = api.optimize(problem, jacobian="difference")
    evaluations = [t.to_dict()["convergence"]["residual_evaluations"]
                   for t in (integrated, by_differences)]
    assert evaluations[1] >= evaluations[0] + 7 * by_differences.iterations
    # Both converge to the solver's tolerance; the unknowns agree far inside it.
    np.testing.assert_allclose(by_differences.unknowns, integrated.unknowns, rtol=0, atol=1e-9)
    for kwargs, message in (({"guess": [1, 2]}, "guess must hold 7"),
                            ({"jacobian": "exact"}, "jacobian must be one of 'integrated'"),
                            ({"tol": 0.0}, "tol must lie between 0 and 1"),
                            ({"tol": float("nan")}, "tol must lie between 0 and 1")):
        with pytest.raises(ValueError, match=message):
            api.optimize(problem, **kwargs)
    # The problem's own records are left as they were.
    assert list(problem.guess) == list(api.load(GTO_GEO).guess)


def test_a_failing_solve_raises_solve_error_with_the_newton_code(lt):
    problem = api.load(GTO_GEO)
    problem.context.maxIter = 1
    problem.context.initGuessMultiStart = False
    with pytest.raises(api.SolveError) as caught:
        api.optimize(problem, guess=[0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.01])
    assert caught.value.code not in (0, 4)
    assert "no solution found" in caught.value.reason
    assert f"last Newton solver code {caught.value.code}" in str(caught.value)


@pytest.mark.parametrize("content, message", [
    (None, "it is a directory"),
    ("this is not XML", "is not a well-formed XML file"),
    ("<problem><spacecraft><thrust>abc</thrust></spacecraft></problem>", "'abc' is not a number"),
])
def test_load_raises_input_error_naming_the_file(lt, tmp_path, content, message):
    path = tmp_path / "problem.xml"
    if content is None:
        path.mkdir()
    else:
        path.write_text(content)
    with pytest.raises(api.InputError, match=message) as caught:
        api.load(path)
    assert str(path) in str(caught.value)


def test_trajectory_is_a_dataframe_in_physical_units_with_the_true_steering(lt, gto):
    frame = gto.trajectory(points_per_revolution=40)
    assert list(frame.columns) == ["t", "sma", "ecc", "inc", "aop", "raan", "L", "mass",
                                   "throttle", "uT", "uN", "uW", "psi", "xi"]
    units = frame.attrs["units"]
    assert (units["t"], units["sma"], units["inc"], units["mass"], units["psi"]) == \
        ("day", "m", "deg", "kg", "deg")
    assert frame.attrs["mu"] == api.load(GTO_GEO).mu
    assert frame["t"].iloc[-1] == pytest.approx(gto.duration_days, rel=1e-9)
    assert frame["mass"].iloc[-1] == pytest.approx(gto.final_mass_kg, rel=1e-12)
    # The steering swings around each orbit of the eccentric start (tens of degrees).
    first = frame[frame["L"] - frame["L"].iloc[0] < 360.0]
    assert first["psi"].max() - first["psi"].min() > 30.0

    equinoctial = gto.trajectory(points_per_revolution=40, representation="equinoctial",
                                 costates=True)
    assert list(equinoctial.columns[:8]) == ["t", "a", "ex", "ey", "hx", "hy", "L", "mass"]
    assert "lsma" in equinoctial.columns and equinoctial.attrs["units"]["L"] == "rad"
    cartesian = gto.trajectory(points_per_revolution=5, representation="cartesian")
    assert cartesian.attrs["units"]["Vx"] == "m/s"
    r = np.hypot(np.hypot(cartesian["X"], cartesian["Y"]), cartesian["Z"])
    assert r.iloc[-1] == pytest.approx(gto.final_elements["sma_m"], rel=1e-3)  # GEO: r = a
    with pytest.raises(ValueError, match="representation must be one of"):
        gto.trajectory(representation="polar")


def test_transfer_plot_draws_on_the_given_axes_without_touching_the_backend(lt, gto):
    import matplotlib
    from matplotlib.figure import Figure

    backend = matplotlib.get_backend()
    ax = Figure().subplots()
    assert gto.plot(ax=ax, points_per_revolution=10) is ax
    assert [line.get_label() for line in ax.lines] == ["along-track uT", "in-plane normal uN",
                                                       "out-of-plane uW"]
    assert matplotlib.get_backend() == backend


def test_reprs_and_help_give_the_figures_and_units(lt, gto):
    assert repr(gto).startswith("Transfer(C_ORBIT: ")
    assert f"{gto.duration_days:.3f} days" in repr(gto)
    assert "gto_geo.xml" in repr(api.load(GTO_GEO))
    for thing, words in ((api.load, ["InputError"]), (api.optimize, ["SolveError", "tol"]),
                         (api.Transfer, ["days", "m/s", "kg"]),
                         (api.Transfer.trajectory, ["DataFrame", "deg", "true longitude"])):
        text = pydoc.render_doc(thing)
        for word in words:
            assert word in text, (thing, word)
    assert not math.isnan(gto.wall_time_s)
