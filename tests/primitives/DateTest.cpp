/*
 * Checks date handling. A Gregorian EPOCH is converted to a Julian date and to day counts from
 * fixed origins. GenericDate holds a value with its format and converts, offsets and differences
 * it. Format names are parsed from text, durations are split into days, hours, minutes and
 * seconds, and an epoch is written as text into a string or a bounded buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/CorvaneException.h"
#include "primitives/DateUtils.h"
#include "primitives/GenericDate.h"

using namespace lowthrust;

using Dastrel::JD;
using Dastrel::MJD;
using Dastrel::MJD1950;
using Dastrel::MJD2000;

TEST(DateConversion, GregorianDates) {
    struct Case {
        EPOCH epoch;
        double jd;
    };
    // Each case gives its Julian date. A time of 23:59:60 rolls into the next midnight, and 1900
    // gets no 29 February.
    const Case cases[] = {
        {EPOCH::J2000, 2451545.0},
        {{1950, 1, 1, 0, 0, 0.0}, 2433282.5},
        {{1858, 11, 17, 0, 0, 0.0}, 2400000.5},  // MJD origin
        {{2000, 2, 29, 6, 0, 0.0}, 2451603.75},  // leap day
        {{2000, 3, 1, 0, 0, 0.0}, 2451604.5},
        {{2024, 12, 31, 23, 59, 60.0}, 2460676.5},
        {{1900, 3, 1, 0, 0, 0.0}, 2415079.5},  // 1900 is not a leap year
    };
    for (const Case& c : cases) {
        std::string text;
        DateConversion::convertEpoch2StrDate(c.epoch, text);
        SCOPED_TRACE(text);
        // The other formats are the Julian date minus fixed origins; for example J2000 (2451545.0)
        // gives MJD2000 0.5.
        EXPECT_DOUBLE_EQ(DateConversion::convertGregorianDate(c.epoch, JD), c.jd);
        EXPECT_DOUBLE_EQ(DateConversion::convertGregorianDate(c.epoch, MJD), c.jd - 2400000.5);
        EXPECT_DOUBLE_EQ(DateConversion::convertGregorianDate(c.epoch, MJD2000), c.jd - 2451544.5);
        EXPECT_DOUBLE_EQ(DateConversion::convertGregorianDate(c.epoch, MJD1950), c.jd - 2433282.5);
    }
}

TEST(GenericDate, J2000InEveryFormat) {
    const GenericDate d(EPOCH::J2000);
    EXPECT_EQ(d.format, JD);
    EXPECT_EQ(d.getJD(), 2451545.0);
    EXPECT_EQ(d.getMJD2000(), 0.5);
    EXPECT_EQ(d.getMJD(), 51544.5);
    // Each format is rebuilt from its own value. addOffset takes seconds, so 86400 s adds 1.0 to a
    // day-based value and keeps the format, and durationFrom returns days.
    for (Dastrel::DATE_FORMAT f : {JD, MJD, MJD2000}) {
        const double v = f == JD ? d.getJD() : f == MJD ? d.getMJD() : d.getMJD2000();
        const GenericDate same(v, f);
        EXPECT_EQ(same.getJD(), 2451545.0);
        EXPECT_EQ(same.getMJD(), 51544.5);
        EXPECT_EQ(same.getMJD2000(), 0.5);
        EXPECT_EQ(same.durationFrom(d), 0.0);
        const GenericDate later = same.addOffset(86400.0);
        EXPECT_EQ(later.format, f);
        EXPECT_EQ(later.value, v + 1.0);
        EXPECT_EQ(later.durationFrom(same), 1.0);
    }
    // Values in a format outside the three are returned unchanged.
    EXPECT_EQ(GenericDate::getJD(12.5, MJD1950), 12.5);
    GenericDate s;
    s.set(3.0, MJD);
    // MJD2000 is MJD minus 51544, so MJD 3.0 gives -51541.
    EXPECT_EQ(s.getMJD2000(), 3.0 - 51544.0);
}

TEST(GenericDate, TypeFromText) {
    EXPECT_EQ(GenericDate::getTypeFromStr("JD"), JD);
    EXPECT_EQ(GenericDate::getTypeFromStr("MJD"), MJD);
    EXPECT_EQ(GenericDate::getTypeFromStr("MJD2000"), MJD2000);
    // Matching is exact and case-sensitive. MJD1950 is refused by name even though
    // convertGregorianDate accepts it as a target.
    for (const char* bad : {"mjd", "MJD1950", "", " JD"}) {
        try {
            GenericDate::getTypeFromStr(bad);
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(std::string(e.message()), std::string("Unknown day format '") + bad +
                                                    "'. It should belong to the group {JD, MJD, MJD2000}");
        }
    }
}

TEST(DateConversion, DurationSplitAndText) {
    int d, h, m;
    double s;
    // 90061.5 s splits into 1 day, 1 hour, 1 minute and 1.5 s.
    DateConversion::duration2DayHrMinSec(86400.0 + 3600.0 + 60.0 + 1.5, d, h, m, s);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 1.5);

    std::string text = "previous";
    // The full text length, 23, is returned, and the string's previous content is replaced.
    EXPECT_EQ(DateConversion::convertEpoch2StrDate(EPOCH::J2000, text), 23);
    EXPECT_EQ(text, "2000-01-01T12:00:00.000");
    char small[11];
    // An 11-byte buffer holds 10 characters plus the terminator, so only the date is kept, yet the
    // full length 23 is still returned.
    EXPECT_EQ(DateConversion::convertEpoch2StrDate({2024, 3, 5, 7, 8, 9.25}, small, sizeof small), 23);
    EXPECT_STREQ(small, "2024-03-05");  // bounded by the buffer size
    // With no buffer and size 0, nothing is written and the length is still reported.
    EXPECT_EQ(DateConversion::convertEpoch2StrDate(EPOCH::J2000, nullptr, 0), 23);
}
