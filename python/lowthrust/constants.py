"""The physical and calendar constants of the package, each written once.

Angles use :data:`math.pi` and :data:`math.tau` directly.
"""

from datetime import datetime

G0 = 9.80665  # standard gravity [m/s^2]: Isp [s] -> g0*Isp, as the problem file reader does
SECONDS_PER_DAY = 86400.0
# J2000.0 (naive, UTC): the origin of LtProblemDefinition.epoch, in days, as the problem file's
# <epoch> is read.
J2000 = datetime(2000, 1, 1, 12, 0, 0)
EARTH_J2 = 1.08262668e-3  # the Earth's J2, for a sweep that switches J2 on in a file without one
