"""The parameters a sweep can vary, the columns of its rows and its errors.

A parameter's value is a number whatever its kind (see :class:`Parameter`); :func:`value_text`
and :func:`text_value` turn it into the results file's text and back, :func:`show` into the text
of a message or a legend.
"""

import math
from datetime import datetime, timedelta, timezone
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple

from .. import core
from ..constants import EARTH_J2, G0, J2000, SECONDS_PER_DAY
from ..extension import require

UNKNOWNS = ["costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy",
            "costate_mass", "theta"]
# The objective (MIN_TIME or MIN_PROPELLANT), the days thrusting and coasting (of a minimum-time
# transfer: outside and inside the shadow), the fraction thrusting and the minimum time (days) of
# the point's problem.  A minimum-propellant row's eighth unknown, the costate of time, stays in
# memory (``_costate_time``) for the warm starts of its chain.
PROPELLANT_COLUMNS = ["objective", "thrust_days", "coast_days", "duty_cycle", "minimum_time_days"]
# Columns after the varied parameters.  Units: days, m/s, kg, kg, revolutions, days coasting in
# the shadow and revolutions with an eclipse (0 without an eclipse model), the unknowns in
# the solver's scaled units, the scaled residual norm, residual evaluations (Jacobians included)
# of the solves that ended on a transfer, seconds; start is neighbour, guess or search (empty
# for a failed point).
RESULT_COLUMNS = (["code", "duration_days", "dv", "propellant_kg", "final_mass_kg", "revolutions",
                   "shadow_days", "eclipse_revolutions"]
                  + UNKNOWNS + ["residual_norm", "evaluations", "wall_s", "start", "error"]
                  + PROPELLANT_COLUMNS)
# code: 0 solved, 1 no transfer found, 2 refused by the physical checks, 3 lost (the worker died
# or the task failed).
SOLVED, FAILED, REFUSED, LOST = 0, 1, 2, 3

Grid = List[Tuple[str, List[float]]]
Row = Dict[str, Any]


class SweepError(ValueError):
    """A grid, a results file or an engine that cannot be used; the message is one line."""


class ResultsWriteError(SweepError):
    """The results file could not be written during the sweep (a full disk...)."""


# ----------------------------------------------------------------------------------------------
# The parameters


def _no_check(value: float) -> Optional[str]:
    return None


def _positive(value: float) -> Optional[str]:
    return None if value > 0 else "must be positive"


class Parameter(NamedTuple):
    """One parameter a sweep can vary: a row of :data:`PARAMETERS`.

    Its values are numbers in the grid, whatever their kind: ``"number"`` (in ``unit``),
    ``"date"`` (days since J2000.0, UTC, as the records hold the epoch; ISO 8601 text in the
    results file) or ``"choice"`` (the index of a name of ``choices``; the name in the results
    file).  ``set`` writes a value into a copy of the problem's definition (the file's own
    definition given beside it), ``get`` reads the file's value (None when it has none), ``check``
    says why a value is out of range (None when it is not).
    """

    unit: str
    what: str
    set: Callable[[Any, float, Any], None]
    get: Callable[[Any], Optional[float]]
    check: Callable[[float], Optional[str]] = _no_check
    kind: str = "number"
    choices: Tuple[str, ...] = ()


ECLIPSE_MODELS = ("none", "cylindrical", "conical")


def epoch_days(when: datetime) -> float:
    """A date (naive: UTC) as days since J2000.0, to the whole second, so that the results file's
    text of a date reads back as the same number."""
    if when.tzinfo is not None:
        when = when.astimezone(timezone.utc).replace(tzinfo=None)
    return round((when - J2000).total_seconds()) / SECONDS_PER_DAY


def epoch_date(days: float) -> datetime:
    """Days since J2000.0 as a naive UTC date, to the whole second."""
    return J2000 + timedelta(seconds=round(days * SECONDS_PER_DAY))


def _set_thrust(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.propulsion.Fth = value


def _set_mass(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.mass = value
    definition.state0.setMass(value)


def _set_isp(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.propulsion.g0Isp = value * G0


def _set_j2(definition: Any, value: float, file: Any) -> None:
    definition.cj2 = (float(file.cj2) or EARTH_J2) if value else 0.0


def _set_epoch(definition: Any, value: float, file: Any) -> None:
    definition.epoch = value
    definition.hasEpoch = True


def _set_duration(definition: Any, value: float, file: Any) -> None:
    definition.durationDays = value
    definition.objtype = require().OBJECTIVE_TYPE.MIN_PROPELLANT


def _get_duration(definition: Any) -> Optional[float]:
    return float(definition.durationDays) if core.is_propellant(definition) else None


def _set_eclipse(definition: Any, value: float, file: Any) -> None:
    definition.eclipse = require().EclipseModel.names[ECLIPSE_MODELS[int(value)]]


def _powered(definition: Any, name: str) -> Any:
    """The spacecraft of a problem given by its power (<power>); SweepError for another one."""
    if not definition.spacecraft.powered:
        raise SweepError(f"the parameter {name} varies the power of the arrays: the problem "
                         "needs <power> and <thruster> under <spacecraft>")
    return definition.spacecraft


def _set_power(definition: Any, value: float, file: Any) -> None:
    _powered(definition, "power").power.arrayKw = value


def _set_degradation(definition: Any, value: float, file: Any) -> None:
    _powered(definition, "degradation").power.degradation = value


def _set_thrusters(definition: Any, value: float, file: Any) -> None:
    _powered(definition, "thrusters").thruster.count = int(value)


def _get_powered(read: Callable[[Any], Any]) -> Callable[[Any], Optional[float]]:
    return lambda d: float(read(d.spacecraft)) if d.spacecraft.powered else None


def _switch(field: str) -> Parameter:
    """A perturbation switched off (0) or on (1): the field of the definition of that name."""
    def set_switch(definition: Any, value: float, file: Any) -> None:
        setattr(definition, field, bool(value))

    meaning = {"moon": "the Moon's tidal acceleration", "sun": "the Sun's tidal acceleration",
               "drag": "the drag of the air (needs the spacecraft's area and cd)"}[field]
    return Parameter("0/1", f"{meaning}: off (0) or on (1)", set_switch,
                     lambda d: 1.0 if getattr(d, field) else 0.0,
                     lambda v: None if v in (0.0, 1.0) else "must be 0 (off) or 1 (on)")


def _set_area(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.area = value


def _set_cd(definition: Any, value: float, file: Any) -> None:
    definition.spacecraft.cd = value


def _orbit_parameters(orbit: str, what: str) -> Dict[str, Parameter]:
    """The element parameters of the start or the target orbit, in metres and degrees."""
    def element(unit: str, meaning: str, method: str, attribute: str,
                check: Callable[[float], Optional[str]] = _no_check) -> Parameter:
        angle = unit == "deg"

        def set_element(definition: Any, value: float, file: Any) -> None:
            state = definition.state0 if orbit == "start" else definition.statef
            getattr(state, method)(math.radians(value) if angle else value)

        def get_element(definition: Any) -> Optional[float]:
            state = definition.state0 if orbit == "start" else definition.statef
            value = float(getattr(state, attribute))
            return math.degrees(value) if angle else value

        return Parameter(unit, f"{meaning} of the {what}", set_element, get_element, check)

    return {
        f"{orbit}.sma": element("m", "semi-major axis", "setSma", "sma", _positive),
        f"{orbit}.ecc": element("", "eccentricity", "setEccentricity", "eccentricity",
                                lambda v: None if 0 <= v < 1 else "must lie in [0, 1)"),
        f"{orbit}.inc": element("deg", "inclination", "setInclination", "inclination",
                                lambda v: None if 0 <= v <= 180 else
                                "must lie in [0, 180] degrees"),
        f"{orbit}.raan": element("deg", "right ascension of the ascending node",
                                 "setRightAscensionOfAscendingNode",
                                 "rightAscensionOfAscendingNode"),
        f"{orbit}.aop": element("deg", "argument of pericenter", "setArgumentOfPericenter",
                                "argumentOfPericenter"),
    }


# name -> Parameter, in the units of the problem file (metres, degrees, UTC dates).
PARAMETERS: Dict[str, Parameter] = {
    "thrust": Parameter("N", "thrust", _set_thrust,
                        lambda d: float(d.spacecraft.propulsion.Fth), _positive),
    "mass": Parameter("kg", "initial wet mass", _set_mass, lambda d: float(d.spacecraft.mass),
                      _positive),
    "isp": Parameter("s", "specific impulse", _set_isp,
                     lambda d: float(d.spacecraft.propulsion.g0Isp) / G0, _positive),
    "j2": Parameter("0/1", "J2 off (0) or on (1: the file's coefficient, or the Earth's when it "
                    "gives 0)", _set_j2, lambda d: 1.0 if d.cj2 else 0.0,
                    lambda v: None if v in (0.0, 1.0) else "must be 0 (off) or 1 (on)"),
    **_orbit_parameters("start", "start orbit"),
    **_orbit_parameters("target", "target orbit"),
    "epoch": Parameter("UTC", "start date: ISO dates (2000-03-20,2000-06-21T12:00), or days "
                       "after the file's <epoch> (0:365:74)", _set_epoch,
                       lambda d: float(d.epoch) if d.hasEpoch else None, kind="date"),
    "duration": Parameter("day", "duration of the transfer: each point leaves the most mass "
                          "after it (the objective becomes minimum propellant)", _set_duration,
                          _get_duration, _positive),
    "power": Parameter("kW", "power of the arrays at 1 AU at the epoch (a problem with <power>)",
                       _set_power, _get_powered(lambda s: s.power.arrayKw), _positive),
    "degradation": Parameter("%/yr", "degradation of the arrays, compounded continuously (a "
                             "problem with <power>)", _set_degradation,
                             _get_powered(lambda s: s.power.degradation),
                             lambda v: None if v >= 0 else "must not be negative"),
    "thrusters": Parameter("", "number of thrusters sharing the power (a problem with <power>)",
                           _set_thrusters, _get_powered(lambda s: s.thruster.count),
                           lambda v: None if v >= 1 and v == int(v) else
                           "must be a whole number from 1"),
    "eclipse": Parameter("", f"eclipse model: {', '.join(ECLIPSE_MODELS)}", _set_eclipse,
                         lambda d: float(ECLIPSE_MODELS.index(str(d.eclipse.name))),
                         kind="choice", choices=ECLIPSE_MODELS),
    "moon": _switch("moon"),
    "sun": _switch("sun"),
    "drag": _switch("drag"),
    "area": Parameter("m2", "the cross-section the drag sees", _set_area,
                      lambda d: float(d.spacecraft.area), _positive),
    "cd": Parameter("", "the drag coefficient", _set_cd, lambda d: float(d.spacecraft.cd),
                    _positive),
}


def value_text(name: str, value: float) -> str:
    """A parameter's value as the results file writes it: a number in full, a date in ISO 8601
    (2000-03-20T07:35:00), a choice by its name."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        return epoch_date(value).isoformat(timespec="seconds")
    if parameter.kind == "choice":
        return parameter.choices[int(value)]
    return repr(float(value))


def text_value(name: str, text: str) -> float:
    """The results file's text of a parameter back into its value; ValueError when it is not
    one."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        return epoch_days(datetime.fromisoformat(text))
    if parameter.kind == "choice":
        return float(parameter.choices.index(text))
    return float(text)


def show(name: str, value: float, unit: bool = True) -> str:
    """A parameter's value for a message or a legend: 0.35 N (0.35 without the unit),
    2000-03-20, cylindrical."""
    parameter = PARAMETERS[name]
    if parameter.kind == "date":
        when = epoch_date(value)
        return when.isoformat(timespec="seconds") if when.time() != datetime.min.time() \
            else when.date().isoformat()
    if parameter.kind == "choice":
        return parameter.choices[int(value)]
    return f"{value:g}" + (f" {parameter.unit}" if unit and parameter.unit not in ("", "0/1")
                           else "")


def nominal_values(definition: Any) -> Dict[str, float]:
    """The problem records' value of every parameter they give, in the units of PARAMETERS."""
    result = {}
    for name, parameter in PARAMETERS.items():
        value = parameter.get(definition)
        if value is not None:
            result[name] = value
    return result
