/*
 * Converts day counts between the JD, MJD and MJD2000 formats by fixed offsets, builds a
 * Julian-day date from a calendar epoch, shifts dates by seconds and parses format names. Each
 * static converter switches on the source format. It returns the value unchanged when the value is
 * already in the target format or is in a format other than those three.
 */
#include "primitives/GenericDate.h"

#include "core/Constants.h"
#include "core/CorvaneException.h"

namespace lowthrust {

namespace {
constexpr double kJdMinusMjd = 2400000.5;
constexpr double kJdMinusMjd2000 = 2451544.5;
// The MJD of 2000-01-01T00:00: 2451544.5 - 2400000.5, the difference of the two offsets above.
constexpr double kMjdMinusMjd2000 = 51544.0;
using constants::kSecondsPerDay;
}  // namespace

GenericDate::GenericDate(const EPOCH& epoch)
    : format(Dastrel::JD), value(DateConversion::convertGregorianDate(epoch, Dastrel::JD)) {}

GenericDate GenericDate::addOffset(double seconds) const {
    // The offset is turned into days of the date's own format, so the format is kept; 43200 s adds
    // 0.5.
    return GenericDate(value + seconds / kSecondsPerDay, format);
}

double GenericDate::getJD(double value, Dastrel::DATE_FORMAT format) {
    switch (format) {
        case Dastrel::MJD: return value + kJdMinusMjd;
        case Dastrel::MJD2000: return value + kJdMinusMjd2000;
        default: return value;
    }
}

double GenericDate::getMJD(double value, Dastrel::DATE_FORMAT format) {
    switch (format) {
        case Dastrel::JD: return value - kJdMinusMjd;
        case Dastrel::MJD2000: return value + kMjdMinusMjd2000;
        default: return value;
    }
}

double GenericDate::getMJD2000(double value, Dastrel::DATE_FORMAT format) {
    switch (format) {
        case Dastrel::JD: return value - kJdMinusMjd2000;
        case Dastrel::MJD: return value - kMjdMinusMjd2000;
        default: return value;
    }
}

Dastrel::DATE_FORMAT GenericDate::getTypeFromStr(const std::string& text) {
    if (text == "JD") return Dastrel::JD;
    if (text == "MJD") return Dastrel::MJD;
    if (text == "MJD2000") return Dastrel::MJD2000;
    throw CorvaneException("Unknown day format '%s'. It should belong to the group {JD, MJD, MJD2000}", text.c_str());
}

}  // namespace lowthrust
