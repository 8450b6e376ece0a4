"""Writes small trajectory files in the propagation's column format, for the plotting tests."""
import math

HEADER_EQUINOCTIAL = ("%\n%     t (MJD)                  p[DU]                ex[-]                 "
                      "ey[-]                 hx[-]                 hy[-]                 L[rad]"
                      "               mass[kg]")
HEADER_KEPLERIAN = ("%\n%     t (MJD)                   sma[m]                ecc[-]             "
                    "inc[deg]               aop[deg]             raan[deg]                 L[deg]"
                    "             mass[kg]")
COSTATES_AVERAGED = ("             lsma              lex              ley               lhx     "
                     "           lhy               lL                lm   ")
THROTTLE = "          |u|"
CONTROL = "          uT          uN          uW          psi(deg)          xi(deg)"


def gto_to_geo_rows(n=60):
    """A made-up but plausible GTO -> GEO history: (t, a, ex, ey, hx, hy, L, m) per point."""
    rows = []
    for k in range(n):
        s = k / (n - 1)
        a = 24505e3 + (42164e3 - 24505e3) * s
        e = 0.73 * (1 - s)
        inc = math.radians(7.0 * (1 - s))
        rows.append((120.0 * s, a, e, 0.0, math.tan(inc / 2), 0.0, 360.0 * 40 * s,
                     1200.0 - 150.0 * s))
    return rows


def write_equinoctial(path, rows=None, costates=True, control=True):
    rows = gto_to_geo_rows() if rows is None else rows
    with open(path, "w") as f:
        f.write(HEADER_EQUINOCTIAL + (COSTATES_AVERAGED if costates else "") + THROTTLE
                + (CONTROL if control else "") + "\n")
        for k, (t, a, ex, ey, hx, hy, L, m) in enumerate(rows):
            f.write("%17.11f" % t + "".join(" %21.15g" % v for v in (a, ex, ey, hx, hy, L)))
            f.write(" %21.15g" % m)
            if costates:
                f.write("".join(" %17.11g" % v for v in (1.0, 0.1, 0.0, 0.2, 0.0, 0.0, 0.3)))
            f.write(" %12.8f" % 1.0)
            if control:
                psi, xi = 30 * math.sin(k), 10 * math.cos(k)
                f.write(" %12.8f %12.8f %12.8f %12.8f %12.8f" % (0.8, 0.5, 0.1, psi, xi))
            f.write("\n")
        f.write("\n%END\n")
    return path


def write_keplerian(path, rows=None):
    rows = gto_to_geo_rows() if rows is None else rows
    with open(path, "w") as f:
        f.write(HEADER_KEPLERIAN + THROTTLE + CONTROL + "\n")
        for t, a, ex, ey, hx, hy, L, m in rows:
            inc = math.degrees(2 * math.atan(math.hypot(hx, hy)))
            f.write("%17.11f" % t + "".join(" %21.15g" % v for v in
                                            (a, math.hypot(ex, ey), inc, 0.0, 0.0, L)))
            f.write(" %21.15g %12.8f" % (m, 1.0))
            f.write(" %12.8f %12.8f %12.8f %12.8f %12.8f\n" % (0.8, 0.5, 0.1, 20.0, 5.0))
        f.write("\n%END\n")
    return path


def write_cartesian(path, mu, radii):
    """A file of the second layout (units in brackets, a description line giving mu [m^3/s^2]):
    one point on each circular equatorial orbit of the given radii [m]."""
    titles = ["t[day]", "X[m]", "Y[m]", "Z[m]", "Vx[m/s]", "Vy[m/s]", "Vz[m/s]", "mass[kg]",
              "|u|[-]"]
    with open(path, "w") as f:
        f.write("%\n%" + titles[0].rjust(16) + "".join(t.rjust(22) for t in titles[1:8])
                + titles[8].rjust(13) + "\n")
        f.write(f"% format=2 representation=cartesian mu[m^3/s^2]={mu!r} radius[m]=3389500\n")
        for k, r in enumerate(radii):
            v = math.sqrt(mu / r)
            f.write("%17.11f" % k + "".join(" %21.15g" % x for x in (r, 0, 0, 0, v, 0, 1000.0))
                    + " %12.8f\n" % 1.0)
        f.write("\n%END\n")
    return path
