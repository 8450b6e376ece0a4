"""The extension module _main: enumerations, records, State, converters and readXml."""
import math

import numpy as np
import pytest

SEVEN = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
ARG_ERROR = TypeError  # Boost.Python's ArgumentError derives from TypeError


def test_enumerations_and_their_module_level_names(lt):
    for name, value in [("C_ENERGY", 0), ("C_ORBIT", 1), ("C_SMA_ECC_INC", 2),
                        ("C_SMA_ECC_INC_AOP", 3), ("C_SMA_ECC_INC_RAAN", 4)]:
        assert int(getattr(lt.TerminalConstraintType, name)) == value
        assert getattr(lt, name) == getattr(lt.TerminalConstraintType, name)
    assert int(lt.OrbitRepresentation.D_EQUINOCTIAL) == 4
    assert lt.D_KEPLERIAN == lt.OrbitRepresentation.D_KEPLERIAN == 1
    assert sorted(lt.OrbitRepresentation.names) == ["D_EQUINOCTIAL", "D_KEPLERIAN"]
    assert int(lt.MIN_TIME) == 0 and lt.OBJECTIVE_TYPE.MIN_TIME == lt.MIN_TIME


def test_record_defaults(lt):
    d = lt.LtProblemDefinition()
    assert (d.objtype, d.constraintType, int(d.dynamicalFormulation)) == (lt.MIN_TIME,
                                                                          lt.C_ENERGY, 0)
    assert (d.mu, d.cj2, d.radius, d.spacecraft.mass) == (0.0, 0.0, 0.0, 1.0)
    d.objtype = lt.OBJECTIVE_TYPE.MIN_TIME  # the objective has a Python type, so it can be set
    with pytest.raises(ARG_ERROR):
        d.objtype = 0
    c = lt.LtProblemContext()
    assert (c.sProblemName, c.initGuessMultiStart, c.initGuessMultiStartMaxAttempts) == ("", False,
                                                                                         0)
    assert c.initguess == [0.0] * 7 and c.initguess_duration == 0.0
    assert (c.rTol, c.maxIter, c.verbose) == (1e-8, 100, 0)
    assert (c.outputFilename, c.outputFormat, c.outputCostates, c.outputNbOfPoints,
            c.reportFilename) == ("", lt.D_EQUINOCTIAL, True, 100, "")
    s = lt.LtProblemSolution()
    assert (s.sProblemName, s.dvcost, s.duration, s.nbRevolutions, s.finalLongitude,
            s.res) == ("", 0.0, 0.0, 0.0, 0.0, 0)
    assert s.solution == [0.0] * 7


def test_hidden_fields_are_not_exposed(lt):
    c, d, s = lt.LtProblemContext(), lt.LtProblemDefinition(), lt.LtProblemSolution()
    for obj, name in [(c, "simulationMode"), (c, "optimisationMode"), (d.spacecraft, "dryMass"),
                      (d.spacecraft.propulsion, "thrusterType"), (s, "consumedMass"),
                      (s, "finalState"), (s, "scaling")]:
        assert not hasattr(obj, name), name


def test_solution_results_are_read_only(lt):
    s = lt.LtProblemSolution()
    for name in ("duration", "solution", "finalLongitude"):
        with pytest.raises(AttributeError):
            setattr(s, name, 1.0)


def test_nested_records_read_as_references_and_assign_as_copies(lt):
    d = lt.LtProblemDefinition()
    d.spacecraft.mass = 1234.0
    d.spacecraft.propulsion.Fth = 0.5
    d.state0.mass = 99.0
    assert (d.spacecraft.mass, d.spacecraft.propulsion.Fth, d.state0.mass) == (1234.0, 0.5, 99.0)
    state = lt.State(7e6, 0.0, 0.0, 0.0, 0.0, 0.0, None, 3.986004418e14)
    d.statef = state
    state.setSma(8e6)
    assert d.statef.sma == 7e6
    thruster = lt.ThrusterData(0.5, 30000.0)
    craft = lt.SpacecraftData("probe", thruster, 1000.0)
    thruster.Fth = 9.0
    assert craft.propulsion.Fth == 0.5


def test_record_constructors(lt):
    t = lt.ThrusterData(0.5, 30000.0)
    assert (t.Fth, t.g0Isp, t.eff, t.maxSEPFth, t.rscale) == (0.5, 30000.0, 1.0, 0.0, 1.0)
    craft = lt.SpacecraftData("probe", t, 1000.0)
    assert (craft.name, craft.mass, craft.propulsion.g0Isp) == ("probe", 1000.0, 30000.0)
    for make in (lambda: lt.ThrusterData(), lambda: lt.ThrusterData(0.5),
                 lambda: lt.ThrusterData("0.5", 30000.0), lambda: lt.SpacecraftData(),
                 lambda: lt.SpacecraftData("probe", 0.5, 1000.0),
                 lambda: lt.LtProblemDefinition(1)):
        with pytest.raises(ARG_ERROR):
            make()


def test_state(lt):
    mu, a = 3.986004418e14, 7e6
    s = lt.State(a, 0.0, 0.0, 0.0, 0.0, 0.0, None, mu)
    assert (s.sma, s.eccentricity, s.inclination, s.mass) == (a, 0.0, 0.0, 0.0)
    assert int(s.type) == 63  # every representation derived: an unnamed member reads back
    s.setMass(500.0)
    s.sma = 8e6
    s.inclination = 0.1
    s.setEccentricity(0.2)
    s.argumentOfPericenter = 0.3
    s.setRightAscensionOfAscendingNode(0.4)
    assert (s.mass, s.getSma(), s.inclination, s.eccentricity, s.argumentOfPericenter,
            s.rightAscensionOfAscendingNode) == (500.0, 8e6, 0.1, 0.2, 0.3, 0.4)
    s.type = lt.D_KEPLERIAN
    assert s.type == lt.D_KEPLERIAN
    default = lt.State()
    assert (default.sma, default.mass, int(default.type)) == (0.0, 0.0, 0)
    with pytest.raises(ARG_ERROR):  # no frame class is exposed: only None is a frame
        lt.State(a, 0.0, 0.0, 0.0, 0.0, 0.0, "EME2000", mu)


def test_initial_guess_overloads(lt):
    c = lt.LtProblemContext()
    c.setInitialGuess(1, 2, 3, 4, 5, 6, 7)  # the sixth number is theta, the seventh lambda_m
    assert c.initguess == [1, 2, 3, 4, 5, 7, 6] and c.initguess_duration == 6
    c.setInitialGuess(SEVEN)
    assert c.initguess == SEVEN and c.initguess_duration == 7
    assert c.getInitialGuess() == SEVEN
    c.initguess_duration = 8.0  # theta alone, initguess[6] untouched
    assert c.initguess == SEVEN
    c.initguess = (7, 6, 5, 4, 3, 2, 1)
    assert c.initguess == [7, 6, 5, 4, 3, 2, 1] and c.initguess_duration == 1
    listed = c.initguess
    listed[0] = 100.0
    assert c.initguess[0] == 7  # a new list each read


@pytest.mark.parametrize("values,error,message", [
    (SEVEN + [8.0], RuntimeError, "Too many elements for fixed-size array."),
    (SEVEN[:6], RuntimeError, "Insufficient elements for fixed-size array."),
    ([], RuntimeError, "Insufficient elements for fixed-size array."),
    (SEVEN[:6] + ["x"], TypeError, ""),
    (tuple(SEVEN), ARG_ERROR, ""),  # the list overload takes a list, not any sequence
])
def test_set_initial_guess_rejects_bad_lists_and_keeps_the_guess(lt, values, error, message):
    c = lt.LtProblemContext()
    c.setInitialGuess(SEVEN)
    with pytest.raises(error, match=message.replace(".", r"\.")):
        c.setInitialGuess(values)
    assert c.initguess == SEVEN and c.initguess_duration == 7


class _NotIterable:
    __iter__ = None

    def __len__(self):
        return 7

    def __getitem__(self, i):
        return 0.0


class _Liar:
    """Says it holds seven numbers, then yields another count: the length test passes and the
    construction finds the difference."""

    def __init__(self, count):
        self.count = count

    def __len__(self):
        return 7

    def __getitem__(self, i):
        if i >= self.count:
            raise IndexError
        return float(i)


@pytest.mark.parametrize("make,lines", [
    (lambda lt: list(SEVEN), ["all_elements_convertible OK", "check"]),
    (lambda lt: np.arange(7.0), ["all_elements_convertible OK", "check"]),
    (lambda lt: range(7), ["all_elements_convertible OK"]),
    (lambda lt: (1, 2, 3, 4, 5, 6), ["from_python_sequence fail (check_size)"]),
    (lambda lt: "1234567", ["from_python_sequence fail"]),
    (lambda lt: 7.0, ["from_python_sequence fail"]),
    (lambda lt: lt.ThrusterData(1.0, 2.0), ["from_python_sequence fail"]),
    (lambda lt: _NotIterable(), ["from_python_sequence fail (not iterable)"]),
    (lambda lt: iter(SEVEN), ["from_python_sequence fail (obj_size < 0)"]),
    (lambda lt: SEVEN[:6] + ["x"], ["all_elements_convertible FAIL",
                                    "from_python_sequence fail (all_elements_convertible)"]),
])
def test_initguess_converter_lines(lt, caplog, make, lines):
    c = lt.LtProblemContext()
    c.setInitialGuess(SEVEN)
    value = make(lt)
    caplog.clear()
    accepted = lines[0] == "all_elements_convertible OK"
    if accepted:
        c.initguess = value
        assert c.initguess == [float(v) for v in make(lt)]
    else:
        with pytest.raises(ARG_ERROR):
            c.initguess = value
        assert c.initguess == SEVEN
    assert library_lines(caplog) == lines


def library_lines(caplog):
    """The library's texts, one per line: under pytest, whose logging handlers are the
    application's, they reach logging only (the console stays silent)."""
    return [line for r in caplog.records if r.name == "lowthrust"
            for line in r.getMessage().splitlines()]


@pytest.mark.parametrize("count,message", [(8, "Too many elements for fixed-size array."),
                                           (6, "Insufficient elements for fixed-size array.")])
def test_initguess_construction_checks_the_count(lt, caplog, count, message):
    c = lt.LtProblemContext()
    c.setInitialGuess(SEVEN)
    with pytest.raises(RuntimeError, match=message.replace(".", r"\.")):
        c.initguess = _Liar(count)
    assert c.initguess == SEVEN
    assert library_lines(caplog) == ["all_elements_convertible OK", "check"]


PROBLEM = """<?xml version="1.0"?>
<problem>
  <mode value="Optimisation"/>
  <spacecraft name="probe">
    <thrust>0.35</thrust> <Isp>1800</Isp> <mass>1500</mass>
  </spacecraft>
  <dynamics> <mu>3.986004418e14</mu> <radius>6378137</radius> </dynamics>
  <ocp objective="MIN TIME">
    <initguess allow_multi_start="yes">
      <max_attempts>10</max_attempts>
      <costate_sma>-1.0</costate_sma> <costate_ex>0.5</costate_ex> <costate_ey>0</costate_ey>
      <costate_hx>0.2</costate_hx> <costate_hy>0</costate_hy> <costate_mass>0.1</costate_mass>
      <nrev>0.9</nrev>
    </initguess>
    <terminal_constraint type="ORBIT"/>
    <solver> <rtol>1e-8</rtol> <max_iter>100</max_iter> </solver>
  </ocp>
  <orbit type="KEPLERIAN">
    <ha>35786000</ha> <hp>250000</hp> <inc>7</inc> <aop>178</aop> <raan>0</raan> <L>0</L>
  </orbit>
  <target type="EQUINOCTIAL">
    <sma>42164137</sma> <ex>0</ex> <ey>0</ey> <hx>0</hx> <hy>0</hy>
  </target>
  <output>
    <ephemerides filename="trajectory.txt"/>
    <format>KEPLERIAN</format> <density>20</density> <print_costate>yes</print_costate>
    <report filename="report.txt"/>
  </output>
</problem>
"""


@pytest.fixture
def problem_file(tmp_path):
    path = tmp_path / "problem.xml"
    path.write_text(PROBLEM)
    return path


def test_read_xml_returns_copies_of_the_records(lt, caplog, problem_file):
    d, c = lt.readXml(str(problem_file))
    assert type(d) is lt.LtProblemDefinition and type(c) is lt.LtProblemContext
    assert (d.mu, d.spacecraft.propulsion.Fth, d.spacecraft.mass) == (3.986004418e14, 0.35, 1500)
    assert d.spacecraft.propulsion.g0Isp == pytest.approx(1800 * 9.80665, rel=1e-15)
    assert d.constraintType == lt.C_ORBIT and d.objtype == lt.MIN_TIME
    # Altitudes above the 6378137 m radius: a = (35786 km + 250 km)/2 + radius.
    assert d.state0.sma == pytest.approx(18018e3 + 6378137, rel=1e-15)
    assert d.state0.inclination == pytest.approx(math.radians(7), rel=1e-15)
    assert d.statef.sma == 42164137.0 and d.state0.mass == 1500.0
    assert c.initguess == [-1.0, 0.5, 0.0, 0.2, 0.0, 0.1, 0.9] and c.initguess_duration == 0.9
    assert (c.initGuessMultiStart, c.initGuessMultiStartMaxAttempts) == (True, 10)
    assert (c.outputFilename, c.reportFilename) == ("trajectory.txt", "report.txt")
    assert (c.outputFormat, c.outputNbOfPoints, c.outputCostates) == (lt.D_KEPLERIAN, 20, True)
    assert "   filename: trajectory.txt" in library_lines(caplog)


@pytest.mark.parametrize("copier", ["copy", "deepcopy"])
def test_records_copy_every_field_in_memory(lt, problem_file, copier):
    # A sweep solves copies of the file's records: a copy holds every field (the nested States'
    # elements and mass included) and changing one leaves the other as read.
    import copy

    d, c = lt.readXml(str(problem_file))
    d2, c2 = getattr(copy, copier)(d), getattr(copy, copier)(c)
    assert type(d2) is lt.LtProblemDefinition and type(c2) is lt.LtProblemContext
    for name in ("mu", "cj2", "radius", "constraintType", "objtype"):
        assert getattr(d2, name) == getattr(d, name), name
    assert (d2.spacecraft.name, d2.spacecraft.mass, d2.spacecraft.propulsion.g0Isp) == \
        (d.spacecraft.name, d.spacecraft.mass, d.spacecraft.propulsion.g0Isp)
    assert (d2.state0.sma, d2.state0.eccentricity, d2.state0.mass, d2.statef.sma) == \
        (d.state0.sma, d.state0.eccentricity, d.state0.mass, d.statef.sma)
    assert lt.problemUnits(d2) == lt.problemUnits(d)
    for name in ("sProblemName", "initGuessMultiStart", "initGuessMultiStartMaxAttempts", "rTol",
                 "maxIter", "verbose", "outputFilename", "outputFormat", "outputCostates",
                 "outputNbOfPoints", "reportFilename", "initguess", "initguess_duration"):
        assert getattr(c2, name) == getattr(c, name), name
    d2.spacecraft.propulsion.Fth = 9.0
    d2.state0.setSma(8e6)
    c2.setInitialGuess(SEVEN)
    c2.outputFilename = ""
    assert (d.spacecraft.propulsion.Fth, d.state0.sma) == (0.35, pytest.approx(18018e3 + 6378137))
    assert c.initguess == [-1.0, 0.5, 0.0, 0.2, 0.0, 0.1, 0.9]
    assert c.outputFilename == "trajectory.txt"


def test_read_xml_errors(lt, tmp_path):
    bad = tmp_path / "bad.xml"
    bad.write_text(PROBLEM.replace('type="ORBIT"', 'type="SMA_EX_EY_INC"'))
    with pytest.raises(RuntimeError, match="Target/type type is not properly defined: "
                                           "SMA_EX_EY_INC"):
        lt.readXml(str(bad))
    bad.write_text(PROBLEM.replace('<target type="EQUINOCTIAL">', '<target type="polar">'))
    with pytest.raises(RuntimeError, match="Orbit type is not properly defined: polar"):
        lt.readXml(str(bad))
    with pytest.raises(RuntimeError, match="cannot open problem file .*absent.xml"):
        lt.readXml(str(tmp_path / "absent.xml"))
    with pytest.raises(ARG_ERROR):
        lt.readXml()
    with pytest.raises(ARG_ERROR):
        lt.readXml(filename="x.xml")  # positional only


def test_docstrings(lt):
    assert "Read XML problem context file" in lt.readXml.__doc__


def test_public_classes_say_what_they_hold(lt):
    # Boost.Python gives a class without a docstring the __doc__ None (an enum a generic text).
    for name in ("LtProblemDefinition", "LtProblemContext", "LtProblemSolution", "SpacecraftData",
                 "ThrusterData", "State", "TerminalConstraintType", "OrbitRepresentation",
                 "OBJECTIVE_TYPE", "EclipseModel", "SearchOptions", "SearchReport"):
        doc = getattr(lt, name).__doc__ or ""
        assert len(doc.split()) >= 5, name
    assert "[m^3/s^2]" in lt.LtProblemDefinition.__doc__
    assert "days since J2000.0" in lt.LtProblemDefinition.__doc__
