#include "propagation/TrajectoryFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "averaging/OrbitArcs.h"
#include "core/Constants.h"
#include "core/Interrupt.h"
#include "core/LtException.h"
#include "dynamics/PowerAveraging.h"
#include "dynamics/PropellantAveraging.h"
#include "dynamics/StateVector.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "environment/ShadowModel.h"
#include "environment/SolarEphemeris.h"

namespace lowthrust {

namespace {

using constants::kDegreesPerRadian;
using constants::kSecondsPerDay;

// An angle in degrees in [0, 360).
double degrees360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0) d += 360.0;
    return d < 360.0 ? d + 0.0 : 0.0;  // + 0.0: no -0
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const char* representationName(int format) {
    switch (format) {
        case D_KEPLERIAN: return "keplerian";
        case D_CARTESIAN: return "cartesian";
        case D_EQUINOCTIAL:
        case D_AVERAGED_EQUINOCTIAL: return "equinoctial";
        default: return nullptr;
    }
}

using Kind = TrajectoryTable::Kind;

void addColumn(TrajectoryTable& table, const char* title, Kind kind) {
    table.titles.emplace_back(title);
    table.kinds.push_back(kind);
}

// Rows converted or written between two looks at the interrupt flag.
constexpr std::size_t kRowsPerInterruptPoll = 4096;

// Width of a printed column, its separating blank included.
int columnWidth(Kind kind) {
    switch (kind) {
        case Kind::Time: return 17;
        case Kind::Element: return 22;
        case Kind::Costate: return 18;
        case Kind::Fixed: return 13;
    }
    return 0;
}

int printValue(std::FILE* f, Kind kind, double value) {
    switch (kind) {
        case Kind::Time: return std::fprintf(f, "%17.11f", value);
        case Kind::Element: return std::fprintf(f, " %21.15g", value);
        case Kind::Costate: return std::fprintf(f, " %17.11g", value);
        case Kind::Fixed: return std::fprintf(f, " %12.8f", value);
    }
    return -1;
}

// Titles of the orbit columns. The averaged model's first entry is the semi-major axis, the
// osculating model's the semi-latus rectum.
void addOrbitColumns(TrajectoryTable& table, int format, DYNAMICALMODEL_TYPE model) {
    constexpr Kind kElement = Kind::Element;
    const char* const keplerian[] = {"sma[m]", "ecc[-]", "inc[deg]", "aop[deg]", "raan[deg]", "L[deg]"};
    const char* const cartesian[] = {"X[m]", "Y[m]", "Z[m]", "Vx[m/s]", "Vy[m/s]", "Vz[m/s]"};
    const char* const equinoctial[] = {
        model == D_EQUINOCTIAL ? "p[m]" : "a[m]", "ex[-]", "ey[-]", "hx[-]", "hy[-]", "L[rad]"};
    const char* const* titles = format == D_KEPLERIAN ? keplerian : format == D_CARTESIAN ? cartesian : equinoctial;
    for (int i = 0; i < 6; ++i) addColumn(table, titles[i], kElement);
    addColumn(table, "mass[kg]", kElement);
}

void addCostateColumns(TrajectoryTable& table, DYNAMICALMODEL_TYPE model) {
    constexpr Kind kCostate = Kind::Costate;
    const char* first = model == D_EQUINOCTIAL ? "lp[scaled]" : "lsma[scaled]";
    const char* const others[] = {"lex[scaled]", "ley[scaled]", "lhx[scaled]",
                                  "lhy[scaled]", "lL[scaled]",  "lm[scaled]"};
    addColumn(table, first, kCostate);
    for (const char* title : others) addColumn(table, title, kCostate);
}

// The available power at the point of the averaged elements (a [m], ex, ey, hx, hy) at true
// longitude L [rad], the Sun at `days` since J2000.0: 0 in the shadow, 1 in sunlight, the visible
// part of the Sun's disc in the cones' penumbra.
double powerAt(EclipseModel model, const double* elements, double L, double days, double radius) {
    const EquinoctialFrame frame = equinoctialFrame(elements[3], elements[4]);
    const double ex = elements[1], ey = elements[2];
    const double cL = std::cos(L), sL = std::sin(L);
    const double r = elements[0] * (1.0 - ex * ex - ey * ey) / (1.0 + ex * cL + ey * sL);
    const Eigen::Vector3d position = r * (cL * frame.f + sL * frame.g);
    const SunPosition sun = sunPosition(days);
    return sunlitFraction(model, position, sun.direction, sun.distance, radius, kSunRadius);
}

std::string describe(int format, double mu, double radius) {
    char text[256];
    int n = std::snprintf(text, sizeof text, "format=%d representation=%s mu[m^3/s^2]=%.17g", kTrajectoryFileVersion,
                          representationName(format), mu);
    if (radius > 0.0 && n > 0 && static_cast<std::size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " radius[m]=%.17g", radius);
    return text;
}

}  // namespace

TrajectoryTable makeTrajectoryTable(const StateNumericalPropagator& propagator, bool withCostates,
                                    const TrajectoryUnits& units) {
    const int format = propagator.getStoreFormat();
    if (!representationName(format))
        throw LtException("makeTrajectoryTable: the propagation stored no trajectory in a representation");
    const DYNAMICALMODEL_TYPE model = propagator.getDynamics()->GetModelType();
    TOptimalControlBase* control = propagator.getControl();

    TrajectoryTable table;
    addColumn(table, "t[day]", Kind::Time);
    addOrbitColumns(table, format, model);
    if (withCostates) addCostateColumns(table, model);
    addColumn(table, "|u|[-]", Kind::Fixed);
    if (control) {
        const char* const direction[] = {"uT[-]", "uN[-]", "uW[-]", "psi[deg]", "xi[deg]"};
        for (const char* title : direction) addColumn(table, title, Kind::Fixed);
    }
    auto* averaged = dynamic_cast<TDynamicsAveragedEquinoctial*>(propagator.getDynamics());
    const bool withShadow = averaged && averaged->getEclipseModel() != EclipseModel::None;
    if (withShadow) addColumn(table, "shadow[-]", Kind::Fixed);
    // The minimum-propellant equations: the switching function of each row's point.
    std::unique_ptr<PropellantAveraging> switching;
    if (averaged && averaged->minimizesPropellant()) {
        PropellantSettings settings;
        settings.massFlowFactor = averaged->getMassFlowFactor();
        settings.costWeight = settings.massFlowFactor;  // lambda_0 = 1, as the equations
        settings.smoothing = averaged->getSmoothing();
        switching = std::make_unique<PropellantAveraging>(settings);
        addColumn(table, "throttle[-]", Kind::Fixed);
        addColumn(table, "duty[-]", Kind::Fixed);
    }
    // A thrust that follows the power: the power, the thrust and the Isp of each row's time.
    const PowerChain* chain = averaged ? averaged->powerChain() : nullptr;
    if (chain) {
        addColumn(table, "power[kW]", Kind::Fixed);
        addColumn(table, "thrust[N]", Kind::Fixed);
        addColumn(table, "isp[s]", Kind::Fixed);
        addColumn(table, "thrusters[-]", Kind::Fixed);
    }
    const double epsC = switching ? switching->settings().smoothing * switching->settings().massFlowFactor : 0.0;
    if (withShadow && !(units.radius > 0.0))
        throw LtException("makeTrajectoryTable: the rows' shadow needs the body's radius");
    const double mu = units.mu > 0.0 ? units.mu : propagator.getDynamics()->getGravitationalConstant().first;
    table.description = describe(format, mu, units.radius);

    std::vector<double> t, L, throttle;
    std::vector<TrajectoryPoint> points;
    const int count = propagator.getTrajectoryPoints(t, L, points);
    propagator.getControlProfile(throttle);
    table.values.reserve(static_cast<std::size_t>(count) * table.columns());

    // The velocity unit of the scaled equations (mu = 1) is the Keplerian one, the length unit over
    // the Keplerian time unit, which is the time unit times the thrust ratio.
    const double velocityFactor = units.length / (units.time * propagator.getScaling().thrustRatio);
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k % kRowsPerInterruptPoll == 0) pollInterrupt();
        TrajectoryPoint c = propagator.convertPoint(points[k]);
        const double longitude = L[k] * units.longitudeFactor;  // the true longitude [rad]
        c[0] *= units.length;
        if (format == D_CARTESIAN) {
            c[1] *= units.length;
            c[2] *= units.length;
            for (int i = 3; i < 6; ++i) c[i] *= velocityFactor;
        } else if (format == D_KEPLERIAN) {
            for (int i = 2; i < 5; ++i) c[i] *= kDegreesPerRadian;
            // The argument of pericentre and the node in [0, 360), as the report gives them; the
            // longitude keeps counting the revolutions swept.
            for (int i = 3; i < 5; ++i) c[i] = degrees360(c[i]);
            c[5] = longitude * kDegreesPerRadian;
        } else {
            c[5] = longitude;
        }
        table.values.push_back(t[k] * units.time / kSecondsPerDay);
        for (int i = 0; i < 6; ++i) table.values.push_back(c[i]);
        table.values.push_back(c[6] * units.mass);
        if (withCostates)
            for (int i = 7; i < 14; ++i) table.values.push_back(c[i]);
        // The thrust where the spacecraft is: off in the shadow, partial in the penumbra.
        double power = 1.0;
        if (withShadow) {
            double elements[5];
            std::copy(points[k].data(), points[k].data() + 5, elements);
            elements[0] *= units.length;
            power = powerAt(averaged->getEclipseModel(), elements, longitude,
                            units.epochDays + t[k] * units.time / kSecondsPerDay, units.radius);
        }
        const double visible = power;  // nu, the visible fraction of the Sun's disc
        // And off on the coast arcs of the minimum-propellant solution (S < 0).
        double delta = 1.0;
        if (switching) {
            double x[slot::EclipseFreeCount] = {};
            std::copy(points[k].data(), points[k].data() + slot::Theta, x);
            delta = PropellantAveraging::throttle(switching->switchingAt(x, longitude), epsC);
            power *= delta;
        }
        table.values.push_back(power > 0.0 ? throttle[k] * power : 0.0);
        if (control && !(power > 0.0)) {
            table.values.insert(table.values.end(), {0.0, 0.0, 0.0, 0.0, 0.0});
        } else if (control) {
            // The averaged state holds a scaled longitude (thrust ratio times L, near 0 for
            // thousands of degrees): the law is evaluated where the spacecraft is, at L itself.
            TrajectoryPoint at = points[k];
            at[5] = longitude;
            double u[3] = {0.0, 0.0, 0.0};
            double psi = 0.0;
            double xi = 0.0;
            try {
                const Eigen::Vector3d d = control->GetOptimalControlDirection(at.data());
                for (int i = 0; i < 3; ++i) u[i] = d[i];
                psi = std::atan2(u[1], u[0]) * kDegreesPerRadian;
                xi = std::atan(u[2] / std::sqrt(u[0] * u[0] + u[1] * u[1])) * kDegreesPerRadian;
            } catch (const std::exception&) {
                u[0] = u[1] = u[2] = psi = xi = 0.0;
            }
            table.values.insert(table.values.end(), {u[0], u[1], u[2], psi, xi});
        }
        if (withShadow) {
            CommonVariables cv;
            std::copy(points[k].data(), points[k].data() + slot::CostateSma, cv.state);
            cv.time = t[k];
            table.values.push_back(averaged->shadowFraction(cv));
        }
        if (switching) {
            CommonVariables cv;
            std::copy(points[k].data(), points[k].data() + slot::CostateSma, cv.state);
            std::copy(points[k].data() + slot::CostateSma, points[k].data() + slot::Theta, cv.costate);
            cv.transferAngle = 1.0;
            cv.time = t[k];
            const RevolutionFigures* revolution = averaged->revolutionAt(cv);
            table.values.push_back(delta);
            table.values.push_back(revolution ? revolution->thrustFraction : 0.0);
        }
        if (chain) {
            const double days = t[k] * units.time / kSecondsPerDay;
            PowerLevel level = chain->levelAt(days, units.time / kSecondsPerDay);
            // In the shadow the arrays give nu of their power (the bus first): none in the umbra,
            // where the power for the thrusters is 0.
            if (visible != 1.0) {
                const PowerSettings& settings = chain->settings();
                level.availableKw = std::max(0.0, availablePower(settings.model, level.arrayKw, visible));
                level.point = fullPower(settings.curve, level.availableKw);
            }
            // The minimum propellant's throttle takes the fraction delta of that power (a thrust
            // in proportion to it: the Isp stays), none on the coasts; the thrusters count as
            // running where the throttle is on (S >= 0: delta >= 1/2 when smoothed).
            const bool running = delta >= 0.5 && level.point.running > 0;
            table.values.push_back(level.availableKw * delta);
            table.values.push_back(level.point.thrustN * delta);
            table.values.push_back(running ? level.point.isp() : 0.0);
            table.values.push_back(running ? level.point.running : 0);
        }
    }
    return table;
}

bool writeTrajectoryFile(const char* path, const TrajectoryTable& table) {
    if (!path) return false;
    File file(std::fopen(path, "w"));
    if (!file) return false;
    std::FILE* f = file.get();
    bool ok = std::fputs("%\n%", f) >= 0;
    for (std::size_t j = 0; j < table.columns(); ++j) {
        // Each title ends where its column ends.
        const int width = columnWidth(table.kinds[j]);
        const int pad = (j == 0 ? width - 1 : width) - static_cast<int>(table.titles[j].size());
        ok = ok && std::fprintf(f, "%*s%s", pad > 0 ? pad : (j == 0 ? 0 : 1), "", table.titles[j].c_str()) >= 0;
    }
    ok = ok && std::fprintf(f, "\n%% %s\n", table.description.c_str()) >= 0;
    for (std::size_t k = 0; k < table.rows() && ok; ++k) {
        // Ctrl-C stops a long write too; the file is closed by its owner, the caller removes it.
        if (k % kRowsPerInterruptPoll == 0) pollInterrupt();
        for (std::size_t j = 0; j < table.columns(); ++j) ok = ok && printValue(f, table.kinds[j], table.at(k, j)) >= 0;
        ok = ok && std::fputs("\n", f) >= 0;
    }
    ok = ok && std::fputs("\n%END\n", f) >= 0;
    return std::fclose(file.release()) == 0 && ok;
}

}  // namespace lowthrust
