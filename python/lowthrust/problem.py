"""A transfer problem: the extension module's records and their figures, read from a file or
built by keyword (:class:`Spacecraft`, :class:`Keplerian`, :class:`Equinoctial`) and written back.

A problem built in Python is written as a problem file and read back through the one reading rule
(``core.read``), so that a keyword passes the same reader's and physical checks as the file's
element it stands for.  Units are the file's: metres, kilograms, newtons, seconds, days, and
angles in degrees.
"""

import copy
import math
import os
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from datetime import datetime, timedelta
from typing import Any, Callable, Dict, List, Optional, Sequence, Union

import numpy as np

from .constants import G0, J2000, SECONDS_PER_DAY

# The Earth of the examples: mu [m^3/s^2] and equatorial radius [m].
EARTH_MU = 3.986004418e14
EARTH_RADIUS_M = 6378137.0

# The objective keywords and their <ocp objective>; the target kinds of <terminal_constraint>.
_OBJECTIVES = {"time": "MIN TIME", "propellant": "MIN PROPELLANT"}
TARGET_KINDS = ("ORBIT", "ENERGY", "SMA_ECC_INC", "SMA_ECC_INC_AOP", "SMA_ECC_INC_RAAN")
ECLIPSE_MODELS = ("none", "cylindrical", "conical")

# Reads a problem file's text through the one reading rule: set by core (a layer above this one).
_text_reader: Optional[Callable[[str], "Problem"]] = None


def set_text_reader(reader: Callable[[str], "Problem"]) -> None:
    """Sets the function that reads a problem file's text into a checked :class:`Problem`
    (``core.read_text``); :class:`Problem`'s keywords and :meth:`Problem.replace` use it."""
    global _text_reader
    _text_reader = reader


@dataclass(frozen=True)
class Spacecraft:
    """The spacecraft: initial (wet) mass [kg], thrust [N], specific impulse [s] and a name
    (a label only): ``<spacecraft>`` with ``<mass>``, ``<thrust>``, ``<Isp>``."""

    mass_kg: float
    thrust_n: float
    isp_s: float
    name: str = ""


@dataclass(frozen=True)
class Keplerian:
    """An orbit in Keplerian elements (``type="KEPLERIAN"``): the size and shape by ``sma_m`` and
    ``ecc``, or by the altitudes ``ha_m`` and ``hp_m`` [m] above the body's radius; inclination,
    argument of periapsis and right ascension of the ascending node [deg].  The start's place on
    its orbit: ``mean_anomaly_deg`` (the file's ``<L>``) or ``true_longitude_deg`` (raan + aop +
    true anomaly), converted to the mean anomaly; a target takes neither."""

    sma_m: Optional[float] = None
    ecc: Optional[float] = None
    inc_deg: float = 0.0
    aop_deg: float = 0.0
    raan_deg: float = 0.0
    ha_m: Optional[float] = None
    hp_m: Optional[float] = None
    mean_anomaly_deg: Optional[float] = None
    true_longitude_deg: Optional[float] = None


@dataclass(frozen=True)
class Equinoctial:
    """An orbit in equinoctial elements (``type="EQUINOCTIAL"``): ``sma_m`` [m], ``ex``, ``ey``,
    ``hx``, ``hy``; the start's true longitude ``true_longitude_deg`` [deg] (written in radians,
    the file's unit for it); a target takes none."""

    sma_m: float
    ex: float = 0.0
    ey: float = 0.0
    hx: float = 0.0
    hy: float = 0.0
    true_longitude_deg: Optional[float] = None


Orbit = Union[Keplerian, Equinoctial]


def _number(value: Any, name: str) -> str:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.floating, np.integer)):
        raise TypeError(f"{name} must be a number, got {value!r}")
    return repr(float(value))


def mean_anomaly_deg(ecc: float, aop_deg: float, raan_deg: float,
                     true_longitude_deg: float) -> float:
    """The mean anomaly [deg, 0 to 360) of the true longitude raan + aop + nu [deg] on an ellipse
    of eccentricity ecc."""
    nu = math.radians(true_longitude_deg - aop_deg - raan_deg)
    # The eccentric anomaly by its half-angle form: no quadrant to mend.
    big_e = 2.0 * math.atan2(math.sqrt(1.0 - ecc) * math.sin(nu / 2),
                             math.sqrt(1.0 + ecc) * math.cos(nu / 2))
    return math.degrees(big_e - ecc * math.sin(big_e)) % 360.0


def _orbit_element(tag: str, orbit: Orbit, start: bool) -> ET.Element:
    element = ET.Element(tag)
    if isinstance(orbit, Keplerian):
        element.set("type", "KEPLERIAN")
        if (orbit.sma_m is None) == (orbit.ha_m is None and orbit.hp_m is None):
            raise ValueError(f"{tag}: give sma_m and ecc, or ha_m and hp_m")
        pairs = ([("sma", orbit.sma_m), ("ecc", orbit.ecc)] if orbit.sma_m is not None
                 else [("ha", orbit.ha_m), ("hp", orbit.hp_m)])
        pairs += [("inc", orbit.inc_deg), ("aop", orbit.aop_deg), ("raan", orbit.raan_deg)]
        if start:
            if orbit.mean_anomaly_deg is not None and orbit.true_longitude_deg is not None:
                raise ValueError("orbit: give mean_anomaly_deg or true_longitude_deg, not both")
            anomaly = orbit.mean_anomaly_deg
            if orbit.true_longitude_deg is not None:
                if orbit.ecc is None or not 0 <= orbit.ecc < 1:
                    raise ValueError("orbit: true_longitude_deg needs sma_m and an ecc in [0, 1)")
                anomaly = mean_anomaly_deg(orbit.ecc, orbit.aop_deg, orbit.raan_deg,
                                           orbit.true_longitude_deg)
            pairs.append(("L", 0.0 if anomaly is None else anomaly))
    elif isinstance(orbit, Equinoctial):
        element.set("type", "EQUINOCTIAL")
        pairs = [("sma", orbit.sma_m), ("ex", orbit.ex), ("ey", orbit.ey), ("hx", orbit.hx),
                 ("hy", orbit.hy)]
        if start:
            pairs.append(("L", math.radians(orbit.true_longitude_deg or 0.0)))
    else:
        raise TypeError(f"{tag} must be a lowthrust.Keplerian or lowthrust.Equinoctial, "
                        f"got {orbit!r}")
    if not start and getattr(orbit, "true_longitude_deg", None) is not None:
        raise ValueError("target: a target orbit takes no longitude")
    for name, value in pairs:
        ET.SubElement(element, name).text = _number(value, f"{tag} {name}")
    return element


def _child(parent: ET.Element, tag: str, before: Sequence[str] = ()) -> ET.Element:
    """The child tag of parent, created (before the first of the tags ``before``) if missing."""
    node = parent.find(tag)
    if node is None:
        node = ET.Element(tag)
        index = next((i for i, c in enumerate(parent) if c.tag in before), len(parent))
        parent.insert(index, node)
    return node


def _epoch_text(value: datetime) -> str:
    if not isinstance(value, datetime):
        raise TypeError(f"epoch must be a datetime (naive, UTC), got {value!r}")
    if value.tzinfo is not None:
        raise ValueError("epoch must be a naive datetime in UTC")
    return value.strftime("%Y-%m-%dT%H:%M:%S")


# The keywords of Problem and replace (but orbit, target and spacecraft): section and child.
_SIMPLE = {
    "mass_kg": ("spacecraft", "mass"), "thrust_n": ("spacecraft", "thrust"),
    "isp_s": ("spacecraft", "Isp"), "mu": ("dynamics", "mu"), "j2": ("dynamics", "j2"),
    "radius_m": ("dynamics", "radius"), "duration_days": ("ocp", "duration"),
    "rtol": ("solver", "rtol"), "max_iter": ("solver", "max_iter"),
    "density": ("output", "density"), "area": ("spacecraft", "area"), "cd": ("spacecraft", "cd"),
}
# The perturbations switched on and off by keyword: elements of <dynamics>/<perturbations>.
_PERTURBATIONS = ("moon", "sun", "drag")
_ORBIT_FIELDS = {"sma_m": "sma", "ecc": "ecc", "ha_m": "ha", "hp_m": "hp", "inc_deg": "inc",
                 "aop_deg": "aop", "raan_deg": "raan", "mean_anomaly_deg": "L"}
_GUESS = ("costate_sma", "costate_ex", "costate_ey", "costate_hx", "costate_hy", "costate_mass",
          "nrev")
# The power of the arrays (<power>): keyword -> child.
_POWER = {"power_kw": "array", "degradation": "degradation", "distance_law": "distance_law",
          "bus_kw": "bus", "margin": "margin"}
DISTANCE_LAWS = ("none", "inverse-square", "solar-cell")
KEYWORDS = tuple(sorted(set(_SIMPLE) | set(_ORBIT_FIELDS) | set(_POWER) | {
    "spacecraft", "orbit", "target", "target_kind", "eclipse", "epoch", "objective", "name",
    "guess", "true_longitude_deg", "thruster", "thrusters", *_PERTURBATIONS}))


def _drop(parent: ET.Element, *tags: str) -> None:
    for tag in tags:
        node = parent.find(tag)
        if node is not None:
            parent.remove(node)


def _apply_power(root: ET.Element, key: str, value: Any) -> None:
    """A keyword of the power chain: the arrays' <power> (which replaces <thrust> and <Isp>),
    the thruster (a preset's name, or a dict of ``efficiency`` and ``isp_s``) and the count."""
    spacecraft = _section(root, "spacecraft")
    if key in _POWER:
        _drop(spacecraft, "thrust", "Isp")
        power = _child(spacecraft, "power", ("thruster",))
        if key == "distance_law":
            if value not in DISTANCE_LAWS:
                raise ValueError(f"distance_law must be one of {', '.join(DISTANCE_LAWS)}, "
                                 f"got {value!r}")
            _child(power, "distance_law").text = value
        else:
            _child(power, _POWER[key]).text = _number(value, key)
        return
    thruster = _child(spacecraft, "thruster")
    if key == "thrusters":
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"thrusters must be a whole number, got {value!r}")
        thruster.set("count", str(value))
        return
    count = thruster.get("count")
    thruster.clear()
    if count is not None:
        thruster.set("count", count)
    if isinstance(value, str):
        thruster.set("model", value)
    elif isinstance(value, dict) and set(value) == {"efficiency", "isp_s"}:
        thruster.set("efficiency", _number(value["efficiency"], "thruster efficiency"))
        thruster.set("Isp", _number(value["isp_s"], "thruster isp_s"))
    else:
        raise TypeError("thruster must be a preset's name or a dict of efficiency and isp_s, "
                        f"got {value!r}")


def _section(root: ET.Element, name: str) -> ET.Element:
    if name == "solver":
        return _child(_section(root, "ocp"), "solver")
    order = ("epoch", "mode", "spacecraft", "dynamics", "ocp", "orbit", "target", "output")
    later = order[order.index(name) + 1:] if name in order else ()
    return _child(root, name, later)


def _skeleton() -> ET.Element:
    root = ET.Element("problem")
    ET.SubElement(root, "mode").set("value", "Optimisation")
    dynamics = _section(root, "dynamics")
    ET.SubElement(dynamics, "mu").text = repr(EARTH_MU)
    ET.SubElement(dynamics, "j2").text = "0.0"
    ET.SubElement(dynamics, "radius").text = repr(EARTH_RADIUS_M)
    ocp = _section(root, "ocp")
    ocp.set("objective", "MIN TIME")
    ET.SubElement(ocp, "terminal_constraint").set("type", "ORBIT")
    return root


def apply_keywords(root: ET.Element, changes: Dict[str, Any]) -> None:
    """Writes the keywords of :class:`Problem` into the problem file's element tree root (in the
    file's units; angles in degrees).  Raises TypeError for an unknown keyword or a value of the
    wrong type and ValueError for an inconsistent one; the values themselves are checked when the
    file is read back."""
    unknown = sorted(set(changes) - set(KEYWORDS))
    if unknown:
        raise TypeError(f"unknown keyword {unknown[0]!r}; the keywords are {', '.join(KEYWORDS)}")
    for key, value in changes.items():
        if key == "spacecraft":
            if not isinstance(value, Spacecraft):
                raise TypeError(f"spacecraft must be a lowthrust.Spacecraft, got {value!r}")
            apply_keywords(root, {"mass_kg": value.mass_kg, "thrust_n": value.thrust_n,
                                  "isp_s": value.isp_s, "name": value.name})
        elif key in ("orbit", "target"):
            old = root.find(key)
            index = list(root).index(old) if old is not None else None
            if old is not None:
                root.remove(old)
            new = _orbit_element(key, value, key == "orbit")
            if index is None:
                _section(root, key)  # places it, then takes its slot
                index = list(root).index(root.find(key))  # type: ignore[arg-type]
                root.remove(root.find(key))  # type: ignore[arg-type]
            root.insert(index, new)
        elif key == "name":
            _section(root, "spacecraft").set("name", str(value))
        elif key == "eclipse":
            if value not in ECLIPSE_MODELS:
                raise ValueError(f"eclipse must be one of {', '.join(ECLIPSE_MODELS)}, "
                                 f"got {value!r}")
            _child(_section(root, "dynamics"), "eclipse").set("model", value)
        elif key in _PERTURBATIONS:
            if not isinstance(value, bool):
                raise TypeError(f"{key} must be True or False, got {value!r}")
            dynamics = _section(root, "dynamics")
            perturbations = dynamics.find("perturbations")
            if value:
                _child(_child(dynamics, "perturbations"), key)
            elif perturbations is not None:
                node = perturbations.find(key)
                if node is not None:
                    perturbations.remove(node)
                if len(perturbations) == 0:
                    dynamics.remove(perturbations)
        elif key == "epoch":
            if value is None:
                node = root.find("epoch")
                if node is not None:
                    root.remove(node)
            else:
                _section(root, "epoch").text = _epoch_text(value)
        elif key == "objective":
            if value not in _OBJECTIVES:
                raise ValueError(f"objective must be 'time' or 'propellant', got {value!r}")
            _section(root, "ocp").set("objective", _OBJECTIVES[value])
            if value == "time":
                node = _section(root, "ocp").find("duration")
                if node is not None:
                    _section(root, "ocp").remove(node)
        elif key == "target_kind":
            kind = str(value).upper()
            kind = kind[2:] if kind.startswith("C_") else kind
            if kind not in TARGET_KINDS:
                raise ValueError(f"target_kind must be one of {', '.join(TARGET_KINDS)}, "
                                 f"got {value!r}")
            _child(_section(root, "ocp"), "terminal_constraint", ("solver",)).set("type", kind)
        elif key == "guess":
            ocp = _section(root, "ocp")
            node = ocp.find("initguess")
            if node is not None:
                ocp.remove(node)
            if value is not None:
                values = list(value)
                if len(values) != 7:
                    raise ValueError(f"guess must hold 7 numbers (six costates and theta), "
                                     f"got {len(values)}")
                node = _child(ocp, "initguess", ("terminal_constraint", "solver"))
                node.set("allow_multi_start", "yes")
                for tag, v in zip(_GUESS, values):
                    ET.SubElement(node, tag).text = _number(v, f"guess {tag}")
        elif key in _POWER or key in ("thruster", "thrusters"):
            _apply_power(root, key, value)
        elif key in _SIMPLE:
            section, tag = _SIMPLE[key]
            if key in ("thrust_n", "isp_s"):
                # A thrust given: the spacecraft is no longer given by its power.
                _drop(_section(root, "spacecraft"), "power", "thruster")
            if key == "duration_days" and value is None:
                node = _section(root, "ocp").find("duration")
                if node is not None:
                    _section(root, "ocp").remove(node)
                continue
            before = ("initguess", "terminal_constraint", "solver") if key == "duration_days" \
                else ("eclipse", "perturbations") if section == "dynamics" else ()
            _child(_section(root, section), tag, before).text = _number(value, key)
        else:
            _orbit_field(root, key, value)


def _orbit_field(root: ET.Element, key: str, value: Any) -> None:
    orbit = root.find("orbit")
    if orbit is None:
        raise ValueError(f"{key} changes the start orbit: give orbit= first")
    kind = orbit.get("type", "")
    if kind != "KEPLERIAN":
        raise ValueError(f"{key} is a Keplerian element and the start orbit is {kind}: "
                         f"give orbit=lowthrust.Keplerian(...)")
    if key == "true_longitude_deg":
        ecc, aop, raan = (float(_text(orbit, t)) for t in ("ecc", "aop", "raan"))
        key, value = "mean_anomaly_deg", mean_anomaly_deg(ecc, aop, raan, float(value))
    tag = _ORBIT_FIELDS[key]
    pairs = {"sma": "ecc", "ecc": "sma", "ha": "hp", "hp": "ha"}
    if tag in pairs and orbit.find(tag) is None:
        raise ValueError(f"{key}: the start orbit is given by "
                         f"{'ha_m and hp_m' if tag in ('sma', 'ecc') else 'sma_m and ecc'}; "
                         f"give orbit=lowthrust.Keplerian(...) to change its form")
    _child(orbit, tag).text = _number(value, key)


def _indent(element: ET.Element, level: int = 0) -> None:
    """Indents the tree two spaces a level (ElementTree.indent, which Python 3.8 lacks)."""
    pad = "\n" + "  " * level
    if len(element):
        element.text = pad + "  "
        for child in element:
            _indent(child, level + 1)
            child.tail = pad + "  "
        element[-1].tail = pad
    if level == 0:
        element.tail = None


def _text(element: ET.Element, tag: str) -> str:
    node = element.find(tag)
    if node is None or node.text is None:
        raise ValueError(f"the start orbit has no <{tag}>")
    return node.text


def copy_context(context: Any) -> Any:
    """A new context record holding the values of context (its C++ copy, every field)."""
    return copy.copy(context)


class Problem:
    """A transfer problem, minimum time or minimum propellant: spacecraft, central body, start
    orbit, target, eclipses, objective and guess.

    Read from a file (:func:`lowthrust.load`) or built by keyword, in the problem file's units
    (angles in degrees)::

        Problem(spacecraft=Spacecraft(mass_kg=1200, thrust_n=0.31158, isp_s=1800),
                orbit=Keplerian(sma_m=24.4e6, ecc=0.73, inc_deg=28.5),
                target=Equinoctial(sma_m=42164137.0), eclipse="cylindrical",
                epoch=datetime(2000, 3, 22), objective="time")

    Keywords: ``spacecraft``; ``mass_kg``, ``thrust_n``, ``isp_s``, ``name`` (its fields one by
    one); ``orbit`` (:class:`Keplerian` or :class:`Equinoctial`, with its longitude) and
    ``target`` (without); ``target_kind`` (``"ORBIT"``, ``"ENERGY"``, ``"SMA_ECC_INC"``,
    ``"SMA_ECC_INC_AOP"``, ``"SMA_ECC_INC_RAAN"``); ``mu`` [m^3/s^2] (the Earth's by default),
    ``j2``, ``radius_m``; ``eclipse`` (``"none"``, ``"cylindrical"``, ``"conical"``) and
    ``epoch`` (naive UTC ``datetime``); ``moon``, ``sun``, ``drag`` (True or False: the
    perturbations, which need the epoch) with ``area`` [m^2] and ``cd`` (the drag's figures);
    ``objective`` (``"time"`` or ``"propellant"``) and ``duration_days``; ``guess`` (seven
    values, None: search); ``rtol``, ``max_iter``, ``density``; and the start orbit's
    Keplerian elements one by one in :meth:`replace` (``sma_m``, ``ecc``, ``ha_m``, ``hp_m``,
    ``inc_deg``, ``aop_deg``, ``raan_deg``, ``mean_anomaly_deg``, ``true_longitude_deg``).
    The problem is written as a problem file and read back, so that it passes the checks of a
    file: :class:`~lowthrust.InputError` otherwise.
    :meth:`to_xml` and :meth:`write_xml` give that file.

    ``definition`` and ``context`` are the extension module's records (``LtProblemDefinition``,
    ``LtProblemContext``); the properties below read them in SI units.  ``Problem(definition,
    context, path)`` wraps records already read.
    """

    definition: Any
    context: Any

    def __init__(self, definition: Any = None, context: Any = None, path: Optional[str] = None,
                 **keywords: Any) -> None:
        self.source: Optional[ET.Element] = None  # the problem file's elements, when known
        if definition is None and context is None:
            root = _skeleton()
            if "orbit" not in keywords or "spacecraft" not in keywords and not \
                    {"mass_kg", "thrust_n", "isp_s"} <= set(keywords):
                raise TypeError("Problem needs spacecraft= (or mass_kg, thrust_n and isp_s) and "
                                "orbit=, or the records (definition, context)")
            if "target" not in keywords and keywords.get("target_kind") != "ENERGY":
                raise TypeError("Problem needs target= (a Keplerian or Equinoctial orbit)")
            apply_keywords(root, keywords)
            built = _read_back(root)
            definition, context, path = built.definition, built.context, None
            self.source = built.source
            self.warnings: List[str] = built.warnings
        elif keywords:
            raise TypeError("Problem takes the records (definition, context) or keywords, "
                            "not both")
        else:
            self.warnings = []  # of the checks when it was read
        self.definition = definition
        self.context = context
        self.path = path

    def replace(self, **changes: Any) -> "Problem":
        """A new problem with the keywords of :class:`Problem` changed (angles in degrees), for
        example ``problem.replace(inc_deg=10, eclipse="conical", thrust_n=0.3)``; this one is
        left as it is.  The spacecraft given by its power instead of a thrust:
        ``power_kw`` (the arrays at 1 AU at the epoch), ``degradation`` (% a year),
        ``distance_law``, ``bus_kw``, ``margin``, ``thruster`` (a preset's name, or
        ``{"efficiency": ..., "isp_s": ...}``) and ``thrusters`` (their number); ``thrust_n`` or
        ``isp_s`` given again removes them.  Checked as a file is: raises
        :class:`~lowthrust.InputError`."""
        root = copy.deepcopy(self._elements())
        apply_keywords(root, changes)
        problem = _read_back(root)
        problem.path = None
        return problem

    def to_xml(self) -> str:
        """The problem file of this problem (XML text); read back, it gives the same records."""
        root = copy.deepcopy(self._elements())
        _indent(root)
        return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, "unicode") + "\n"

    def write_xml(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes :meth:`to_xml` to the file at path."""
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(self.to_xml())

    def _elements(self) -> ET.Element:
        if self.source is None:
            raise ValueError("this problem was made from records alone: its problem file is "
                             "unknown (read it with lowthrust.load, or build it by keyword)")
        return self.source

    @property
    def constraint(self) -> str:
        """The target kind, for example ``"C_ORBIT"``."""
        return str(self.definition.constraintType.name)

    @property
    def mass_kg(self) -> float:
        """Initial (wet) mass [kg]."""
        return float(self.definition.spacecraft.mass)

    @property
    def thrust_n(self) -> float:
        """Thrust [N]."""
        return float(self.definition.spacecraft.propulsion.Fth)

    @property
    def exhaust_velocity(self) -> float:
        """Exhaust velocity g0*Isp [m/s]."""
        return float(self.definition.spacecraft.propulsion.g0Isp)

    @property
    def mu(self) -> float:
        """Gravitational parameter of the central body [m^3/s^2]."""
        return float(self.definition.mu)

    @property
    def epoch(self) -> Optional[datetime]:
        """The date of the start state (UTC, naive ``datetime``), None when the problem has none.
        Assigning a ``datetime`` (naive UTC) or None sets the definition's ``epoch`` (days since
        J2000.0) and ``hasEpoch``."""
        if not self.definition.hasEpoch:
            return None
        # To the millisecond: the days since J2000.0 carry tens of microseconds of rounding.
        return J2000 + timedelta(milliseconds=round(float(self.definition.epoch)
                                                    * (SECONDS_PER_DAY * 1e3)))

    @epoch.setter
    def epoch(self, value: Optional[datetime]) -> None:
        if self.source is not None:
            apply_keywords(self.source, {"epoch": value})
        if value is None:
            self.definition.hasEpoch = False
            self.definition.epoch = 0.0
            return
        self.definition.epoch = (value - J2000) / timedelta(days=1)
        self.definition.hasEpoch = True

    @property
    def eclipse(self) -> str:
        """The eclipse model: ``"none"``, ``"cylindrical"`` or ``"conical"``."""
        return str(self.definition.eclipse.name)

    @property
    def guess(self) -> np.ndarray:
        """The initial guess: five orbit costates, the mass costate and theta (scaled units)."""
        g = list(self.context.initguess)
        return np.array(g[:6] + [self.context.initguess_duration])

    @property
    def objective(self) -> str:
        """``"time"`` (minimum time) or ``"propellant"`` (minimum propellant)."""
        return "propellant" if str(self.definition.objtype.name) == "MIN_PROPELLANT" else "time"

    def __repr__(self) -> str:
        d = self.definition
        s0, sf = d.state0, d.statef
        where = f"{self.path!r}, " if self.path else ""
        name = d.spacecraft.name
        parts = [f"{name!r}" if name else "", self.constraint, f"{self.mass_kg:g} kg",
                 f"{self.thrust_n:g} N", f"Isp {self.exhaust_velocity / G0:g} s",
                 f"a {s0.sma / 1e3:.0f} km e {s0.eccentricity:.4g} "
                 f"i {math.degrees(s0.inclination):.4g} deg -> a {sf.sma / 1e3:.0f} km "
                 f"e {sf.eccentricity:.4g} i {math.degrees(sf.inclination):.4g} deg",
                 f"min {self.objective}"
                 + (f" in {float(d.durationDays):g} d" if self.objective == "propellant" else "")]
        if self.eclipse != "none":
            parts.append(f"eclipse {self.eclipse}")
        if self.epoch is not None:
            parts.append(f"epoch {self.epoch:%Y-%m-%dT%H:%M:%S}")
        if float(d.cj2) != 0.0:
            parts.append(f"J2 {float(d.cj2):g}")
        return f"Problem({where}{', '.join(p for p in parts if p)})"


def _read_back(root: ET.Element) -> Problem:
    if _text_reader is None:
        raise RuntimeError("lowthrust.core is not imported: no reader for a built problem")
    _indent(root)
    problem = _text_reader(ET.tostring(root, "unicode"))
    return problem


def power_figures(definition: Any) -> Optional[Dict[str, Any]]:
    """The power model and thruster of a problem given by its power, for a report or JSON: the
    arrays (``array_kw``, ``degradation_pct_yr``, ``distance_law``, ``bus_kw``, ``margin``), the
    thruster (``thruster``: a preset's name or ``"simple"``, ``thrusters``) and the reference
    thruster the equations are scaled by (``reference_thrust_n``, ``reference_isp_s``: at full
    power on the arrays at 1 AU at the epoch); None for a problem given by its thrust."""
    spacecraft = definition.spacecraft
    if not spacecraft.powered:
        return None
    power, thruster = spacecraft.power, spacecraft.thruster
    return {"array_kw": float(power.arrayKw), "degradation_pct_yr": float(power.degradation),
            "distance_law": str(power.law.name).replace("_", "-"), "bus_kw": float(power.busKw),
            "margin": float(power.margin),
            "thruster": "simple" if thruster.simple else str(thruster.model or "curve"),
            "thrusters": int(thruster.count),
            "reference_thrust_n": float(spacecraft.propulsion.Fth),
            "reference_isp_s": float(spacecraft.propulsion.g0Isp) / G0}
