/*
 * Checks the thruster models. It covers the factory's NEP thruster with constant thrust and flow,
 * working values that the dynamics rescales beside nominal values and the stored record, and the
 * type codes refused by the factory and by the NEP constructor. It also runs CheckDerivatives on
 * both the NEP thruster and RadialThruster. RadialThruster's thrust depends on position with
 * exactly known derivatives, and a flag makes it report a doubled gradient. That lets the
 * checker's error count and printed table be compared with hand-worked numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/LtException.h"
#include "dynamics/ThrusterFactory.h"
#include "dynamics/ThrusterNep.h"

using namespace lowthrust;

namespace {

// maxSEPFth and rscale are set so the record round-trip below has these fields to compare.
ThrusterData nepRecord() {
    ThrusterData data(0.5, 30000.0);
    data.maxSEPFth = 0.7;
    data.rscale = 2.0;
    return data;
}

// Thrust that grows with the distance: T = T0 (1 + |r|^2 / 2); optionally reports a wrong gradient.
class RadialThruster : public Thruster {
public:
    RadialThruster(const ThrusterData& data, bool wrongGradient) : Thruster(data), wrong(wrongGradient) {}
    double getThrust(double, const Eigen::Vector3d& r) override { return thrust * (1.0 + 0.5 * r.squaredNorm()); }
    double getDerivatives(double t, const Eigen::Vector3d& r, Eigen::Vector3d& dT, Eigen::Vector3d& dQ, bool) override {
        // T0 r is the exact gradient of T0 (1 + |r|^2/2); the flag doubles it.
        dT = (wrong ? 2.0 : 1.0) * thrust * r;
        dQ = thrust / g0Isp * r;
        return getThrust(t, r);
    }
    double getTimeDerivative(double, const Eigen::Vector3d&) override { return 0.0; }
    // The Hessians stay correct even when the gradient is doubled.
    void getSecondDerivatives(double, const Eigen::Vector3d&, Eigen::Matrix3d& d2T, Eigen::Matrix3d& d2Q) override {
        d2T = thrust * Eigen::Matrix3d::Identity();
        d2Q = thrust / g0Isp * Eigen::Matrix3d::Identity();
    }
    bool wrong;
};

}  // namespace

TEST(Thruster, NepRecordGivesThrustFlowAndPower) {
    const std::unique_ptr<Thruster> t = createThruster(nepRecord());
    ASSERT_NE(dynamic_cast<THRUSTER_NEP*>(t.get()), nullptr);
    const Eigen::Vector3d r(1.0, 2.0, 3.0);
    EXPECT_EQ(t->propulsionType, 31);
    EXPECT_DOUBLE_EQ(t->getThrust(0.0, r), 0.5);
    EXPECT_DOUBLE_EQ(t->GetMassFlowRate(0.0, r), 0.5 / 30000.0);
    EXPECT_DOUBLE_EQ(t->nominalMassFlowRate, 0.5 / 30000.0);
    // Jet power at efficiency 1: 0.5 N × 30000 m/s / 2 = 7500 W.
    EXPECT_DOUBLE_EQ(t->power, 7500.0);
    EXPECT_DOUBLE_EQ(t->efficiency, 1.0);

    Eigen::Vector3d dT, dQ;
    Eigen::Matrix3d d2T, d2Q;
    EXPECT_DOUBLE_EQ(t->getDerivatives(0.0, r, dT, dQ, true), 0.5);
    t->getSecondDerivatives(0.0, r, d2T, d2Q);
    // Thrust and flow do not depend on position, so every derivative is zero.
    EXPECT_TRUE(dT.isZero() && dQ.isZero() && d2T.isZero() && d2Q.isZero());
    EXPECT_EQ(t->getTimeDerivative(0.0, r), 0.0);
    EXPECT_EQ(t->GetThrottle(0.0, r), 1.0);
}

TEST(Thruster, RescaledWorkingValuesLeaveNominalValuesAndRecord) {
    THRUSTER_NEP nep(nepRecord());
    nep.thrust = 2.0;
    nep.g0Isp = 4.0;
    // The working values drive the flow (2 / 4 = 0.5) while the nominal flow keeps 0.5 / 30000.
    EXPECT_DOUBLE_EQ(nep.GetMassFlowRate(0.0, Eigen::Vector3d::Zero()), 0.5);
    EXPECT_DOUBLE_EQ(nep.nominalMassFlowRate, 0.5 / 30000.0);

    // Thrust = 2 × efficiency × power / exhaust velocity = 2 × 0.5 × 1000 / 20000 = 0.05 N.
    nep.setPower(1000.0, 20000.0, 0.5);
    EXPECT_DOUBLE_EQ(nep.nominalThrust, 0.05);
    EXPECT_DOUBLE_EQ(nep.thrust, 0.05);
    EXPECT_DOUBLE_EQ(nep.g0Isp, 20000.0);
    // setPower leaves the nominal mass flow alone.
    EXPECT_DOUBLE_EQ(nep.nominalMassFlowRate, 0.5 / 30000.0);  // left as it was

    // The stored record is unchanged by the working-value edits and setPower.
    const ThrusterData back = nep.getThrusterData();
    const ThrusterData in = nepRecord();
    EXPECT_EQ(back.thrusterType, in.thrusterType);
    EXPECT_EQ(back.Fth, in.Fth);
    EXPECT_EQ(back.g0Isp, in.g0Isp);
    EXPECT_EQ(back.eff, in.eff);
    EXPECT_EQ(back.maxSEPFth, in.maxSEPFth);
    EXPECT_EQ(back.rscale, in.rscale);

    // setThruster restores the working thrust and exhaust velocity from the record.
    nep.setThruster(in);
    EXPECT_DOUBLE_EQ(nep.thrust, 0.5);
    EXPECT_DOUBLE_EQ(nep.g0Isp, 30000.0);
}

// The available fraction of the power means the same whatever the pointer type; the model's
// electrical power has a name of its own.
TEST(Thruster, AvailablePowerIsOneThroughEveryPointerType) {
    const std::unique_ptr<Thruster> owned = createThruster(nepRecord());
    const THRUSTER_NEP& nep = dynamic_cast<const THRUSTER_NEP&>(*owned);
    const Eigen::Vector3d r(7e6, 1e3, -2e3);
    EXPECT_EQ(owned->getAvailablePower(0.0, r), 1.0);
    EXPECT_EQ(nep.getAvailablePower(0.0, r), 1.0);
    EXPECT_DOUBLE_EQ(nep.getElectricalPower(0.0, r), 7500.0);
}

TEST(Thruster, UnsupportedTypeCodesThrow) {
    struct Case {
        int code;
        const char* message;
    };
    // The factory refuses 32 as not implemented and 0 and 33 as unknown. Each message is also
    // printed to stdout with a trailing newline.
    for (const Case& c : {Case{32, "SEP thruster is not implemented!\n"}, Case{0, "Unknown thruster type!\n"},
                          Case{33, "Unknown thruster type!\n"}}) {
        SCOPED_TRACE(c.code);
        ThrusterData data = nepRecord();
        data.thrusterType = c.code;
        testing::internal::CaptureStdout();
        try {
            createThruster(data);
            FAIL() << "no exception";
        } catch (const LtException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.message) + "\n");
    }

    // The NEP constructor refuses code 32 itself, with different wording from the factory.
    ThrusterData sep = nepRecord();
    sep.thrusterType = 32;
    testing::internal::CaptureStdout();
    try {
        THRUSTER_NEP nep(sep);
        FAIL() << "no exception";
    } catch (const LtException& e) {
        EXPECT_STREQ(e.what(), "Invalid thrust propulsion system!");
    }
    testing::internal::GetCapturedStdout();
}

TEST(Thruster, CheckDerivativesOnNepReportsNothing) {
    THRUSTER_NEP nep(nepRecord());
    testing::internal::CaptureStdout();
    const int count =
        nep.CheckDerivatives(0.0, Eigen::Vector3d(7e6, 1e3, -2e3), Eigen::Vector3d::Zero(), nullptr, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "   All derivatives seem OK. (dThrust/d[r,v])   (TDYNAMICS)\n"
              "   All derivatives seem OK. (dQfuel/d[r,v])   (TDYNAMICS)\n"
              "   All derivatives seem OK. (d2Thrust/d[r2,v2]) (TDYNAMICS)\n"
              "   All derivatives seem OK. (d2Qfuel/d[r2,v2]) (TDYNAMICS)\n");
}

TEST(Thruster, CheckDerivativesFindsAWrongGradient) {
    ThrusterData data(1.0, 2.0);
    const Eigen::Vector3d r(0.5, -1.0, 2.0);

    // Correct derivatives give a zero count.
    RadialThruster good(data, false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(good.CheckDerivatives(0.0, r, Eigen::Vector3d::Zero(), nullptr, nullptr), 0);
    testing::internal::GetCapturedStdout();

    RadialThruster bad(data, true);
    testing::internal::CaptureStdout();
    // The reported gradient is twice the true one: three first-derivative disagreements, and the
    // reported Hessian disagrees with the differences of that gradient on the three diagonal entries.
    EXPECT_EQ(bad.CheckDerivatives(1.5, r, Eigen::Vector3d::Zero(), nullptr, nullptr), 6);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head =
        "dThrust/d[r,v]\n"
        "  T =    1.500. R =    0.500   -1.000    2.000\n"
        "  EclipseRatio =  1.00000\n"
        "  row col         ref.val         ~        fd.val               error\n"
        "    0  0   1.0000000000000000e+00  ~ ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    // Row 2 reports 2 × T0 × r_z = 4 against a difference near the true 2.
    EXPECT_NE(out.find("    2  0   4.0000000000000000e+00  ~  2.00000"), std::string::npos) << out;
    EXPECT_NE(out.find("   All derivatives seem OK. (dQfuel/d[r,v])   (TDYNAMICS)\n"), std::string::npos);
    EXPECT_NE(out.find("d2Thrust/d[r2,v2]\n  R =    0.500   -1.000    2.000\n"), std::string::npos);
    const std::size_t diagonal = out.find("    1  1   1.0000000000000000e+00  ~ ");
    ASSERT_NE(diagonal, std::string::npos) << out;
    // Diagonal 1 is reported against 2 from differencing the doubled gradient; the error field
    // reads 5.000e-01, which is |1 - 2| / 2.
    EXPECT_EQ(out.substr(diagonal + 60, 14), "  [ 5.000e-01]") << out;
    EXPECT_NE(out.find("   All derivatives seem OK. (d2Qfuel/d[r2,v2]) (TDYNAMICS)\n"), std::string::npos);
}
