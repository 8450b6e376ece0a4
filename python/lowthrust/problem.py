"""A transfer problem as read from its file: the extension module's records and their figures."""

import copy
from datetime import datetime, timedelta
from typing import Any, List, Optional

import numpy as np

from .constants import J2000, SECONDS_PER_DAY


def copy_context(context: Any) -> Any:
    """A new context record holding the values of context (its C++ copy, every field)."""
    return copy.copy(context)


class Problem:
    """A minimum-time transfer problem: spacecraft, central body, start orbit, target and guess.

    ``definition`` and ``context`` are the extension module's records (``LtProblemDefinition``,
    ``LtProblemContext``); the properties below read them in SI units.
    """

    def __init__(self, definition: Any, context: Any, path: Optional[str] = None) -> None:
        self.definition = definition
        self.context = context
        self.path = path
        self.warnings: List[str] = []  # of the checks when it was read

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

    def __repr__(self) -> str:
        d = self.definition
        where = f"{self.path!r}, " if self.path else ""
        return (f"Problem({where}{self.constraint}, {self.mass_kg:g} kg, {self.thrust_n:g} N, "
                f"a {d.state0.sma / 1e3:.0f} -> {d.statef.sma / 1e3:.0f} km)")
