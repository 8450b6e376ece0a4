#include "environment/SolarEphemeris.h"

#include <cmath>

#include "core/Constants.h"
#include "core/LtException.h"
#include "primitives/DateUtils.h"

namespace lowthrust {

namespace {

using constants::kJulianDateJ2000;
using constants::kRadiansPerDegree;

// Low-precision formulae for the Sun, The Astronomical Almanac (section C, "Low precision formulas
// for the Sun"), valid 1950-2050: mean longitude L and mean anomaly g (deg), ecliptic longitude
// lambda = L + 1.915 sin g + 0.020 sin 2g (deg, mean equinox of date, aberration included, latitude
// taken as zero) and distance R = 1.00014 - 0.01671 cos g - 0.00014 cos 2g (AU).
constexpr double kMeanLongitude0 = 280.460, kMeanLongitudeRate = 0.9856474;           // deg, deg/day
constexpr double kMeanAnomaly0 = 357.528, kMeanAnomalyRate = 0.9856003;               // deg, deg/day
constexpr double kCentre1 = 1.915, kCentre2 = 0.020;                                  // deg
constexpr double kDistance0 = 1.00014, kDistance1 = -0.01671, kDistance2 = -0.00014;  // AU
// The longitude is referred to the equinox of J2000 by removing the general precession in
// longitude (5029.0966 arcsec per Julian century, IAU 1976 precession, Lieske et al. 1977), and to
// the equator of J2000 by the J2000 obliquity (84381.448 arcsec); the motion of the ecliptic
// itself (under 0.013 deg per century) is neglected.
constexpr double kPrecessionRate = 5029.0966 / 3600.0 / 36525.0;  // deg/day
constexpr double kObliquityJ2000 = 84381.448 / 3600.0;            // deg

// Digits of text[from, from + count) as a number; false when one is not a digit.
bool readDigits(const std::string& text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = 10 * value + (c - '0');
    }
    return true;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

SunPosition sunPosition(double days) {
    const double meanLongitude = kMeanLongitude0 + kMeanLongitudeRate * days;
    const double g = (kMeanAnomaly0 + kMeanAnomalyRate * days) * kRadiansPerDegree;
    const double lambda =
        (meanLongitude + kCentre1 * std::sin(g) + kCentre2 * std::sin(2.0 * g) - kPrecessionRate * days) *
        kRadiansPerDegree;
    const double eps = kObliquityJ2000 * kRadiansPerDegree;
    const double cl = std::cos(lambda), sl = std::sin(lambda);
    SunPosition sun;
    sun.direction = Eigen::Vector3d(cl, std::cos(eps) * sl, std::sin(eps) * sl);
    sun.distance = (kDistance0 + kDistance1 * std::cos(g) + kDistance2 * std::cos(2.0 * g)) * kAstronomicalUnit;
    return sun;
}

SunPosition sunPosition(double days, SunPosition& perDay) {
    // sunPosition's expressions in its order (the same position to the bit), and their derivatives.
    const double meanLongitude = kMeanLongitude0 + kMeanLongitudeRate * days;
    const double g = (kMeanAnomaly0 + kMeanAnomalyRate * days) * kRadiansPerDegree;
    const double sg = std::sin(g), cg = std::cos(g), s2g = std::sin(2.0 * g), c2g = std::cos(2.0 * g);
    const double lambda = (meanLongitude + kCentre1 * sg + kCentre2 * s2g - kPrecessionRate * days) * kRadiansPerDegree;
    const double eps = kObliquityJ2000 * kRadiansPerDegree;
    const double cl = std::cos(lambda), sl = std::sin(lambda);
    SunPosition sun;
    sun.direction = Eigen::Vector3d(cl, std::cos(eps) * sl, std::sin(eps) * sl);
    sun.distance = (kDistance0 + kDistance1 * cg + kDistance2 * c2g) * kAstronomicalUnit;
    const double dg = kMeanAnomalyRate * kRadiansPerDegree;  // rad/day
    const double dLambda =
        (kMeanLongitudeRate + (kCentre1 * cg + 2.0 * kCentre2 * c2g) * dg - kPrecessionRate) * kRadiansPerDegree;
    perDay.direction = Eigen::Vector3d(-sl, std::cos(eps) * cl, std::sin(eps) * cl) * dLambda;
    perDay.distance = -(kDistance1 * sg + 2.0 * kDistance2 * s2g) * dg * kAstronomicalUnit;
    return sun;
}

bool parseUtcEpoch(const std::string& text, double& days) {
    // A date alone is its midnight, UTC.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') return parseUtcEpoch(text + "T00:00:00", days);
    // YYYY-MM-DDTHH:MM:SS is 19 characters; then ".d..." and "Z", both optional.
    constexpr std::size_t kBase = 19;
    std::size_t end = text.size();
    if (end > kBase && text[end - 1] == 'Z') --end;
    if (end < kBase || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return false;
    EPOCH epoch{};
    int whole = 0;
    if (!readDigits(text, 0, 4, epoch.year) || !readDigits(text, 5, 2, epoch.month) ||
        !readDigits(text, 8, 2, epoch.day) || !readDigits(text, 11, 2, epoch.hour) ||
        !readDigits(text, 14, 2, epoch.minute) || !readDigits(text, 17, 2, whole))
        return false;
    double fraction = 0.0;
    if (end > kBase) {
        // A point and at least one digit.
        if (text[kBase] != '.' || end == kBase + 1) return false;
        double scale = 0.1;
        for (std::size_t i = kBase + 1; i < end; ++i, scale *= 0.1) {
            const char c = text[i];
            if (c < '0' || c > '9') return false;
            fraction += (c - '0') * scale;
        }
    }
    const bool leapSecond = epoch.hour == 23 && epoch.minute == 59 && whole == 60;
    if (epoch.year < 1900 || epoch.year > 2100 || epoch.month < 1 || epoch.month > 12 || epoch.day < 1 ||
        epoch.day > daysInMonth(epoch.year, epoch.month) || epoch.hour > 23 || epoch.minute > 59 ||
        (whole > 59 && !leapSecond))
        return false;
    epoch.second = whole + fraction;
    days = DateConversion::convertGregorianDate(epoch, Dastrel::JD) - kJulianDateJ2000;
    return true;
}

double utcEpochToDays(const std::string& text) {
    double days = 0.0;
    if (!parseUtcEpoch(text, days))
        throw LtException("epoch must be an ISO 8601 UTC date such as 2000-03-22T00:00:00, got '" + text + "'");
    return days;
}

}  // namespace lowthrust
