#include "driver/LtAvgOcpMainInterface.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "dynamics/MinTimeOptimalControl.h"
#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "integration/StateNumericalPropagator.h"

int processPropagation(const LtProblemDefinition& def, const LtProblemContext& ctx, bool verbose, double* out,
                       const ProblemScaling& scaling) {
    double y[kStartVectorSize];
    getInitialConditions(y, def, ctx);

    // The drivers always hand the nuclear-electric model (type 31) to the dynamics.
    ThrusterData thruster;
    thruster.thrusterType = 31;
    thruster.Fth = def.spacecraft.propulsion.Fth;
    thruster.g0Isp = def.spacecraft.propulsion.g0Isp;
    thruster.eff = def.spacecraft.propulsion.eff;
    thruster.maxSEPFth = def.spacecraft.propulsion.maxSEPFth;
    thruster.rscale = def.spacecraft.propulsion.rscale;

    auto dynamics = std::make_unique<TDynamicsAveragedEquinoctial>(def.mu, def.cj2, def.radius, thruster);
    dynamics->setScalingCoefficients(scaling);
    y[0] /= scaling.lengthUnit;
    y[6] /= scaling.massUnit;

    auto control = std::make_unique<MinTimeOptimalControl>(dynamics.get(), MIN_TIME);
    auto propagator = std::make_unique<StateNumericalPropagator>(dynamics.get(), control.get(), ODE_DOPRI5);
    propagator->SetNumberOfPointsPerOrbit(ctx.outputNbOfPoints);

    if (verbose) {
        std::printf("Propagating: theta0=0. thetaf=%f, format=%d\n", ctx.initguess_duration,
                    static_cast<int>(ctx.outputFormat));
        std::printf("S0 = [");
        for (double v : y) std::printf("%18.12f ", v);
        std::printf("]\n");
    }

    int result = 0;
    try {
        result = propagator->Solve(0.0, y, 1.0, ctx.outputFormat);
    } catch (const std::exception&) {
        std::printf("Exception during propagation\n");
        result = 0;
    }

    if (out) {
        propagator->getLastPoint(out);
        out[0] *= scaling.lengthUnit;
        out[6] *= scaling.massUnit;
    }

    if (result > 0 && !ctx.outputFilename.empty()) {
        if (verbose) std::printf("Writing trajectory to file\n");
        if (!propagator->PrintSolutionToFile(ctx.outputFilename.c_str(), ctx.outputCostates, scaling.lengthUnit,
                                             scaling.timeUnit, scaling.massUnit, 1.0 / scaling.thrustRatio))
            std::printf("   Failed writing solution to file!\n");
    }
    return result;
}

int printSolutionFile(const LtProblemContext& ctx, const LtProblemDefinition& def, const ProblemScaling& scaling,
                      const LtProblemSolution& solution) {
    std::FILE* f = std::fopen(ctx.reportFilename.c_str(), "w");
    if (!f) return 0;
    const double theta = solution.solution[6];
    std::fprintf(f, "<solution>\n");
    std::fprintf(f, "   <objective>MIN_TIME</objective>\n");
    std::fprintf(f, "   <constraint>%s</constraint>\n", getTerminalConstraintString(def.constraintType).c_str());
    std::fprintf(f, "   <longitude unit=rad>%f</longitude>\n", theta / scaling.thrustRatio);
    std::fprintf(f, "   <revs>%.1f</revs>\n", theta / scaling.thrustRatio / 6.283185307179586);
    std::fprintf(f, "   <tof unit=day>%.3f</tof>\n", solution.transferDuration);
    std::fprintf(f, "   <dm unit=kg>%.3f</dm>\n", solution.consumedMass);
    std::fprintf(f, "   <dv unit=m/s>%.3f</dv>\n", solution.dvcost);
    std::fprintf(f, "   <unknown>\n");
    for (int i = 0; i < 6; ++i)
        std::fprintf(f, "      <lambda_%d>%.8f</lambda_%d>\n", i + 1, solution.solution[i], i + 1);
    std::fprintf(f, "      <theta>%.8f</theta>\n", theta);
    std::fprintf(f, "   </unknown>\n");
    std::fprintf(f, "   <final_state>\n");
    std::fprintf(f, "      <sma>%.3f</sma>\n", solution.finalState[0]);
    std::fprintf(f, "      <ex>%.8f</ex>\n", solution.finalState[1]);
    std::fprintf(f, "      <ey>%.8f</ey>\n", solution.finalState[2]);
    std::fprintf(f, "      <hx>%.8f</hx>\n", solution.finalState[3]);
    std::fprintf(f, "      <hy>%.8f</hy>\n", solution.finalState[4]);
    std::fprintf(f, "   </final_state>\n");
    std::fprintf(f, "   <scale1>%g</scale1>\n", scaling.timeUnit);
    std::fprintf(f, "   <scale2>%g</scale2>\n", scaling.thrustRatio);
    std::fprintf(f, "</solution>\n");
    return std::fclose(f);
}

std::string getTerminalConstraintString(TerminalConstraintType type) {
    switch (type) {
        case C_ENERGY: return "C_ENERGY";
        case C_ORBIT: return "C_ORBIT";
        case C_SMA_ECC_INC: return "C_SMA_ECC_INC";
        case C_SMA_ECC_INC_AOP: return "C_SMA_ECC_INC_AOP";
        case C_SMA_ECC_INC_RAAN: return "C_SMA_ECC_INC_RAAN";
    }
    return "N/A";
}
