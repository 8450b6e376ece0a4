#include "primitives/DateUtils.h"

#include <cmath>
#include <cstdio>

#include "core/Constants.h"

namespace lowthrust {

// Constant-initialised, so that other start-up constants may read it in any order.
const EPOCH EPOCH::J2000 = {2000, 1, 1, 12, 0, 0.0};

double DateConversion::convertGregorianDate(const EPOCH& epoch, Dastrel::DATE_FORMAT format) {
    // Day number with the year starting on March 1st, so that the leap day closes the year;
    // integer divisions truncate, each product divided separately.
    int b = epoch.year;
    int m = epoch.month;
    if (epoch.month < 3) {
        b = epoch.year - 1;
        m = epoch.month + 12;
    }
    const long dayNumber = static_cast<long>(epoch.day) + (static_cast<long>(b % 100) * 1461) / 4 +
                           (static_cast<long>(b / 100) * 146097) / 4 + (153L * m - 457) / 5 + 1721119L;
    const double jd = static_cast<double>(dayNumber) - 0.5 +
                      (epoch.hour * 3600.0 + epoch.minute * 60.0 + epoch.second) / constants::kSecondsPerDay;
    switch (format) {
        case Dastrel::MJD: return jd - 2400000.5;
        case Dastrel::MJD2000: return jd - 2451544.5;
        case Dastrel::MJD1950: return jd - 2433282.5;
        case Dastrel::JD:
        default: return jd;
    }
}

void DateConversion::duration2DayHrMinSec(double seconds, int& days, int& hours, int& minutes, double& secs) {
    days = static_cast<int>(std::floor(seconds / constants::kSecondsPerDay));
    hours = static_cast<int>(std::floor((seconds - days * constants::kSecondsPerDay) / 3600.0));
    minutes = static_cast<int>(std::floor((seconds - days * constants::kSecondsPerDay - hours * 3600.0) / 60.0));
    secs = seconds - days * constants::kSecondsPerDay - hours * 3600.0 - minutes * 60.0;
}

int DateConversion::convertEpoch2StrDate(const EPOCH& epoch, char* buffer, int size) {
    // A missing buffer or a non-positive size only measures the text.
    const std::size_t bound = (buffer == nullptr || size <= 0) ? 0 : static_cast<std::size_t>(size);
    return std::snprintf(bound == 0 ? nullptr : buffer, bound, "%02d-%02d-%02dT%02d:%02d:%06.3f", epoch.year,
                         epoch.month, epoch.day, epoch.hour, epoch.minute, epoch.second);
}

int DateConversion::convertEpoch2StrDate(const EPOCH& epoch, std::string& text) {
    char buffer[64];
    const int result = convertEpoch2StrDate(epoch, buffer, sizeof buffer);
    text = buffer;
    return result;
}

}  // namespace lowthrust
