#pragma once
// A date as a day count in one of the formats of Dastrel::DATE_FORMAT.
#include <string>

#include "primitives/DateUtils.h"

namespace lowthrust {

class GenericDate {
public:
    Dastrel::DATE_FORMAT format = Dastrel::JD;
    double value = 0.0;  // days in that format

    GenericDate() = default;
    GenericDate(double newValue, Dastrel::DATE_FORMAT newFormat) : format(newFormat), value(newValue) {}
    // Julian day of the calendar epoch.
    explicit GenericDate(const EPOCH& epoch);

    void set(double newValue, Dastrel::DATE_FORMAT newFormat) {
        value = newValue;
        format = newFormat;
    }

    // A new date in the same format, later by the given number of seconds.
    GenericDate addOffset(double seconds) const;

    double getJD() const { return getJD(value, format); }
    double getMJD() const { return getMJD(value, format); }
    double getMJD2000() const { return getMJD2000(value, format); }
    // Convert a bare value; a format outside {JD, MJD, MJD2000} returns the value unchanged.
    static double getJD(double value, Dastrel::DATE_FORMAT format);
    static double getMJD(double value, Dastrel::DATE_FORMAT format);
    static double getMJD2000(double value, Dastrel::DATE_FORMAT format);

    // Days from other to this date.
    double durationFrom(const GenericDate& other) const { return getMJD2000() - other.getMJD2000(); }

    // "JD", "MJD" or "MJD2000" (case-sensitive); throws CorvaneException otherwise.
    static Dastrel::DATE_FORMAT getTypeFromStr(const std::string& text);
};

}  // namespace lowthrust
