#include "driver/SolutionReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "driver/LtAvgOcpMainInterface.h"

namespace lowthrust {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadToDeg = 57.29577951308232;

// An angle in degrees in [0, 360).
double degrees360(double radians) {
    double d = std::fmod(radians * kRadToDeg, 360.0);
    if (d < 0.0) d += 360.0;
    return d;
}

class Text {
public:
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A JSON member "name": value, with null for a value JSON cannot hold.
    void number(const char* name, double value, bool last = false) {
        if (std::isfinite(value))
            printf("\"%s\": %.17g%s", name, value, last ? "" : ", ");
        else
            printf("\"%s\": null%s", name, last ? "" : ", ");
    }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};

void Text::printf(const char* format, ...) {
    char line[256];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0) text_.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

}  // namespace

FinalOrbit finalOrbit(const LtProblemSolution& solution, const ProblemScaling& scaling) {
    const auto& s = solution.finalState;
    FinalOrbit o;
    o.sma = s[0];
    o.ecc = std::hypot(s[1], s[2]);
    o.inc = 2.0 * std::atan(std::hypot(s[3], s[4])) * kRadToDeg;
    const double raan = std::atan2(s[4], s[3]);
    o.raan = degrees360(raan);
    o.aop = degrees360(std::atan2(s[2], s[1]) - raan);
    o.longitude = degrees360(s[5] / scaling.thrustRatio);
    return o;
}

std::string solutionReportXml(const LtProblemDefinition& def, const ProblemScaling& scaling,
                              const LtProblemSolution& solution, const SolveFigures& figures) {
    const double theta = solution.solution[6];
    Text t;
    t.printf("<solution>\n");
    t.printf("   <objective>MIN_TIME</objective>\n");
    t.printf("   <constraint>%s</constraint>\n", getTerminalConstraintString(def.constraintType).c_str());
    t.printf("   <longitude unit=\"rad\">%f</longitude>\n", theta / scaling.thrustRatio);
    t.printf("   <revs>%.1f</revs>\n", theta / scaling.thrustRatio / kTwoPi);
    t.printf("   <tof unit=\"day\">%.3f</tof>\n", solution.transferDuration);
    t.printf("   <dm unit=\"kg\">%.3f</dm>\n", solution.consumedMass);
    t.printf("   <dv unit=\"m/s\">%.3f</dv>\n", solution.dvcost);
    t.printf("   <unknown>\n");
    for (int i = 0; i < 6; ++i) t.printf("      <lambda_%d>%.8f</lambda_%d>\n", i + 1, solution.solution[i], i + 1);
    t.printf("      <theta>%.8f</theta>\n", theta);
    t.printf("   </unknown>\n");
    t.printf("   <final_state>\n");
    t.printf("      <sma unit=\"m\">%.3f</sma>\n", solution.finalState[0]);
    t.printf("      <ex>%.8f</ex>\n", solution.finalState[1]);
    t.printf("      <ey>%.8f</ey>\n", solution.finalState[2]);
    t.printf("      <hx>%.8f</hx>\n", solution.finalState[3]);
    t.printf("      <hy>%.8f</hy>\n", solution.finalState[4]);
    t.printf("   </final_state>\n");
    t.printf("   <scale1 unit=\"s\">%g</scale1>\n", scaling.timeUnit);
    t.printf("   <scale2>%g</scale2>\n", scaling.thrustRatio);
    t.printf("   <final_mass unit=\"kg\">%.3f</final_mass>\n", solution.finalState[6]);
    const FinalOrbit o = finalOrbit(solution, scaling);
    t.printf("   <final_orbit>\n");
    t.printf("      <sma unit=\"m\">%.3f</sma>\n", o.sma);
    t.printf("      <ecc>%.8f</ecc>\n", o.ecc);
    t.printf("      <inc unit=\"deg\">%.6f</inc>\n", o.inc);
    t.printf("      <aop unit=\"deg\">%.6f</aop>\n", o.aop);
    t.printf("      <raan unit=\"deg\">%.6f</raan>\n", o.raan);
    t.printf("      <L unit=\"deg\">%.6f</L>\n", o.longitude);
    t.printf("   </final_orbit>\n");
    t.printf("   <convergence>\n");
    t.printf("      <newton_code>%d</newton_code>\n", solution.res);
    t.printf("      <residual_norm>%.3e</residual_norm>\n", figures.residualNorm);
    t.printf("      <iterations>%d</iterations>\n", figures.iterations);
    t.printf("      <residual_evaluations>%d</residual_evaluations>\n", figures.residualEvaluations);
    t.printf("      <attempts>%d</attempts>\n", figures.attempts);
    t.printf("      <wall_time unit=\"s\">%.3f</wall_time>\n", figures.wallTime);
    t.printf("   </convergence>\n");
    t.printf("</solution>\n");
    return t.str();
}

std::string solutionReportJson(const LtProblemDefinition& def, const ProblemScaling& scaling,
                               const LtProblemSolution& solution, const SolveFigures& figures) {
    const double theta = solution.solution[6];
    Text t;
    t.printf("{\"objective\": \"MIN_TIME\", \"constraint\": \"%s\", ",
             getTerminalConstraintString(def.constraintType).c_str());
    t.number("longitude_rad", theta / scaling.thrustRatio);
    t.number("revolutions", theta / scaling.thrustRatio / kTwoPi);
    t.number("duration_days", solution.transferDuration);
    t.number("propellant_kg", solution.consumedMass);
    t.number("dv_m_s", solution.dvcost);
    t.printf("\"unknowns\": [");
    for (int i = 0; i < 7; ++i) {
        if (std::isfinite(solution.solution[i]))
            t.printf("%.17g%s", solution.solution[i], i < 6 ? ", " : "");
        else
            t.printf("null%s", i < 6 ? ", " : "");
    }
    t.printf("], \"final_state\": {");
    t.number("sma_m", solution.finalState[0]);
    t.number("ex", solution.finalState[1]);
    t.number("ey", solution.finalState[2]);
    t.number("hx", solution.finalState[3]);
    t.number("hy", solution.finalState[4], true);
    t.printf("}, ");
    t.number("scale1_s", scaling.timeUnit);
    t.number("scale2", scaling.thrustRatio);
    t.number("final_mass_kg", solution.finalState[6]);
    const FinalOrbit o = finalOrbit(solution, scaling);
    t.printf("\"final_orbit\": {");
    t.number("sma_m", o.sma);
    t.number("ecc", o.ecc);
    t.number("inc_deg", o.inc);
    t.number("aop_deg", o.aop);
    t.number("raan_deg", o.raan);
    t.number("L_deg", o.longitude, true);
    t.printf("}, \"convergence\": {\"newton_code\": %d, ", solution.res);
    t.number("residual_norm", figures.residualNorm);
    t.printf("\"iterations\": %d, \"residual_evaluations\": %d, \"attempts\": %d, ", figures.iterations,
             figures.residualEvaluations, figures.attempts);
    t.number("wall_time_s", figures.wallTime, true);
    t.printf("}}\n");
    return t.str();
}

bool writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) errno = saved;
    return written && closed;
}

}  // namespace lowthrust
