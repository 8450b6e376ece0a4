#pragma once
// Calendar dates and their conversion to day counts (proleptic Gregorian calendar).
#include <string>

namespace lowthrust {

namespace Dastrel {
// Day-count formats of a GenericDate.
enum DATE_FORMAT : int {
    JD = 0,       // Julian day
    MJD = 1,      // modified Julian day, JD - 2400000.5
    MJD2000 = 2,  // days from 2000-01-01T00:00, JD - 2451544.5
    MJD1950 = 3,  // days from 1950-01-01T00:00, JD - 2433282.5 (only from convertGregorianDate)
};
}  // namespace Dastrel

// A calendar date and time of day.
struct EPOCH {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    double second;

    static const EPOCH J2000;  // 2000-01-01 12:00:00.0
};

class DateConversion {
public:
    // Day count of the epoch in the given format.
    static double convertGregorianDate(const EPOCH& epoch, Dastrel::DATE_FORMAT format);
    // Splits a duration in seconds into whole days, hours, minutes and the remaining seconds.
    static void duration2DayHrMinSec(double seconds, int& days, int& hours, int& minutes, double& secs);
    // Writes "YYYY-MM-DDThh:mm:ss.sss" into buffer (at most size bytes, terminator included) and
    // returns the snprintf result (the length the full text needs).
    static int convertEpoch2StrDate(const EPOCH& epoch, char* buffer, int size);
    // Same, replacing the text.
    static int convertEpoch2StrDate(const EPOCH& epoch, std::string& text);
};

}  // namespace lowthrust
