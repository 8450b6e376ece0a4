/*
 * Implements the DOPRI5 integrator. The setters fill the tolerance and dense-output fields.
 * Initialise validates and defaults the parameters and builds the component-to-slot map indir.
 * solve_normal then runs core, which loops over trialStep, errorNorm and the step-size controller;
 * on each accepted step it also runs stiffnessTest, keepDenseOutput and the AtStep observer. All
 * stages share the work arrays k1..k6, yy1 and ysti, and k4 is reused for the error estimate, so
 * the order of writes within a step matters. After an accepted step, the rcont arrays hold the
 * interpolant that cont and getContinuousPolyData read back.
 */
#include "integration/DormandPrince5.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Interrupt.h"
#include "core/Log.h"

namespace lowthrust {

namespace {

// Dormand-Prince 5(4) tableau, error and dense-output coefficients as in the published DOPRI5
// (Hairer, Norsett, Wanner, Solving ODEs I, 2nd ed., 1993; dense output of Shampine 1986).
constexpr double c2 = 0.2, c3 = 0.3, c4 = 0.8, c5 = 8.0 / 9.0;
constexpr double a21 = 0.2;
constexpr double a31 = 3.0 / 40.0, a32 = 9.0 / 40.0;
constexpr double a41 = 44.0 / 45.0, a42 = -56.0 / 15.0, a43 = 32.0 / 9.0;
constexpr double a51 = 19372.0 / 6561.0, a52 = -25360.0 / 2187.0, a53 = 64448.0 / 6561.0, a54 = -212.0 / 729.0;
constexpr double a61 = 9017.0 / 3168.0, a62 = -355.0 / 33.0, a63 = 46732.0 / 5247.0, a64 = 49.0 / 176.0,
                 a65 = -5103.0 / 18656.0;
constexpr double a71 = 35.0 / 384.0, a73 = 500.0 / 1113.0, a74 = 125.0 / 192.0, a75 = -2187.0 / 6784.0,
                 a76 = 11.0 / 84.0;
constexpr double e1 = 71.0 / 57600.0, e3 = -71.0 / 16695.0, e4 = 71.0 / 1920.0, e5 = -17253.0 / 339200.0,
                 e6 = 22.0 / 525.0, e7 = -1.0 / 40.0;
constexpr double d1 = -12715105075.0 / 11282082432.0, d3 = 87487479700.0 / 32700410799.0,
                 d4 = -10690763975.0 / 1880347072.0, d5 = 701980252875.0 / 199316789632.0,
                 d6 = -1453857185.0 / 822651844.0, d7 = 69997945.0 / 29380423.0;

// Returns |magnitude| carrying the sign of sign, and a zero sign counts as positive, so posneg =
// +1 or -1 sets the direction of every step.
double withSign(double magnitude, double sign) { return sign < 0.0 ? -std::fabs(magnitude) : std::fabs(magnitude); }

}  // namespace

// NOTE: an exhausted allocation leaves the constructor as std::bad_alloc; `verbose` cannot be set
// before construction, so there is no diagnostic to print here.
DOPRI5::DOPRI5(unsigned dim) : n(dim) { allocateWork(); }

// Gives every work and coefficient array exactly n zeros and discards earlier contents, so a
// resize also erases the last step's dense output.
void DOPRI5::allocateWork() {
    std::vector<double>* arrays[] = {&yy1,  &k1,     &k2,     &k3,     &k4,     &k5,    &k6,
                                     &ysti, &rcont1, &rcont2, &rcont3, &rcont4, &rcont5};
    for (std::vector<double>* a : arrays) a->assign(n, 0.0);
}

// Empties the per-component arrays so that atol() and rtol() read the scalars.
void DOPRI5::settol(double atol, double rtol) {
    atoler.clear();
    rtoler.clear();
    itoler = false;
    atolScalar = atol;
    rtolScalar = rtol;
}

// Reads exactly n values through each pointer, so both arrays must hold at least n entries; resize
// later extends or truncates them.
void DOPRI5::settol(const double* atol, const double* rtol) {
    atoler.assign(atol, atol + n);
    rtoler.assign(rtol, rtol + n);
    itoler = true;
}

// With k < n, reserves k free slots marked UINT_MAX for setdense to fill. Any k >= n selects every
// component and leaves icont empty.
void DOPRI5::setmaxdense(unsigned k) {
    icont.clear();
    if (k < n) {
        nrdens = k;
        icont.assign(k, UINT_MAX);
    } else {
        nrdens = n;
    }
}

void DOPRI5::setmaxdense() {
    icont.clear();
    nrdens = n;
}

// Returns true whenever all components are dense. Otherwise it fills the first free slot, and
// returns false when no partial set was reserved, i is out of range or all slots are taken. A
// component placed twice ends up mapped by Initialise to its later slot.
bool DOPRI5::setdense(unsigned i) {
    if (nrdens == n) return true;
    if (icont.empty() || i >= n) return false;
    for (uint32_t j = 0; j < nrdens; ++j) {
        if (icont[j] == UINT_MAX) {
            icont[j] = i;
            return true;
        }
    }
    return false;
}

unsigned DOPRI5::resize(unsigned newN) {
    const unsigned previous = n;
    // Example: vector tolerances {1e-9, 1e-8} and newN = 4 give {1e-9, 1e-8, 1e-8, 1e-8}; a
    // smaller newN truncates them.
    if (itoler && newN != previous) {
        // Keep the per-component tolerances; new components take the last one given.
        const double lastAtol = previous ? atoler[previous - 1] : atolScalar;
        const double lastRtol = previous ? rtoler[previous - 1] : rtolScalar;
        atoler.resize(newN, lastAtol);
        rtoler.resize(newN, lastRtol);
    }
    n = newN;
    allocateWork();
    // The dense-output map was built for the old dimension.
    if (newN != previous) initialised = false;
    return previous;
}

// Each zero parameter becomes its default. An out-of-range parameter only sets invalid, so
// checking continues and every warning prints; the one exception is beta > 0.2, which returns at
// once. nrds is fixed here from nrdens.
int DOPRI5::Initialise(OdeStepperMode mode) {
    nfcn = nstep = naccpt = nrejct = 0;
    indir.clear();
    nrds = 0;
    bool invalid = false;

    if (n == UINT_MAX) {
        if (verbose) log::warning("System too big, max. n = %u\n", UINT_MAX - 1);
        invalid = true;
    }
    if (nmax == 0) {
        nmax = 100000;
    } else if (nmax < 0) {
        if (verbose) log::warning("Wrong input, nmax = %li\n", static_cast<long>(nmax));
        invalid = true;
    }
    if (meth == 0) {
        meth = 1;
    } else if (meth != 1) {
        if (verbose) log::warning("Curious input, meth = %i\n", meth);
        invalid = true;
    }
    // nmax is resolved first because a negative nstiff becomes nmax + 10. Since naccpt cannot
    // exceed nmax + 1, naccpt % nstiff is then never 0 and the periodic stiffness test never
    // fires.
    if (nstiff == 0) {
        nstiff = 1000;
    } else if (nstiff < 0) {
        nstiff = nmax + 10;
    }
    // setmaxdense cannot produce nrdens > n, but a direct write to the public field can.
    if (nrdens > n) {
        if (verbose) log::warning("Curious input, nrdens = %u\n", nrdens);
        invalid = true;
    } else if (nrdens > 0) {
        // indir exists only for a partial set; with all components dense, cont uses the component
        // index itself as the slot.
        if (nrdens < n) indir.assign(n, UINT_MAX);
        if (nrdens == n) {
            if (!icont.empty() && verbose)
                log::warning("Warning : when nrdens = n there is no need allocating memory for icont\n");
            nrds = n;
        } else {
            if (mode != call_for_dense_output && verbose)
                log::warning("Warning : set stepflags = call_for_dense_output for dense output\n");
            nrds = nrdens;
            // Free slots (never given a component by setdense) map nothing.
            for (uint32_t j = 0; j < nrdens; ++j)
                if (j < icont.size() && icont[j] < n) indir[icont[j]] = j;
        }
    }
    if (uround == 0.0) {
        uround = 2.3e-16;
    } else if (uround <= 1.0e-35 || uround >= 1.0) {
        if (verbose) log::warning("Which machine do you have ? Your uround was : %.16e\n", uround);
        invalid = true;
    }
    if (safe == 0.0) {
        safe = 0.9;
    } else if (safe >= 1.0 || safe <= 1.0e-4) {
        if (verbose) log::warning("Curious input for safety factor, safe = %.16e\n", safe);
        invalid = true;
    }
    // fac1 and fac2 get defaults but no range check.
    if (fac1 == 0.0) fac1 = 0.333;
    if (fac2 == 0.0) fac2 = 6.0;
    // A negative beta is clamped to 0, which makes the facold factor in the controller equal to 1.
    if (beta <= 0.0) {
        beta = 0.0;
    } else if (beta > 0.2) {
        if (verbose) log::warning("Curious input for beta : beta = %.16e\n", beta);
        return -1;
    }
    if (invalid) return -1;
    initialised = true;
    return 1;
}

int DOPRI5::solve_normal(double& x, double* y, double xend, OdeStepperMode mode, double hmax, double h) {
    if (!initialised) {
        log::printf(log::Level::Error, log::Stream::Err, "DOPRI5 must be initialised before calling solve()\n");
        return -9;
    }
    // The statistics are reset here as well, so they describe only the latest call. hmax = 0
    // becomes the signed interval length, and core takes its absolute value.
    nfcn = nstep = naccpt = nrejct = 0;
    if (hmax == 0.0) hmax = xend - x;
    return core(x, y, xend, mode, hmax, h);
}

// Needs k1 = f(x, y) on entry. h0 = 0.01 * ||y|| / ||f|| in the weighted norm, or 1e-6 when either
// norm is tiny. One Euler step then gives h1 = (0.01 / max(||f'||, ||f||))^(1/order), and the
// result is min(100|h0|, h1, hmax) with the sign of posneg. Example: ||y|| = 1 and ||f|| = 10 give
// h0 = 1e-3.
double DOPRI5::hinit(double x, const double* y, double posneg, double hmax, int order) {
    // f0 = k1 (derivative at x), f1 = k2, scratch = k3.
    double dnf = 0.0, dny = 0.0;
    const unsigned m = controlled();
    for (unsigned i = 0; i < m; ++i) {
        const double sk = atol(i) + rtol(i) * std::fabs(y[i]);
        const double f = k1[i] / sk;
        const double v = y[i] / sk;
        dnf += f * f;
        dny += v * v;
    }
    double h = (dnf <= 1.0e-10 || dny <= 1.0e-10) ? 1.0e-6 : std::sqrt(dny / dnf) * 0.01;
    h = withSign(std::min(h, hmax), posneg);

    // One explicit Euler step to estimate the second derivative.
    for (unsigned i = 0; i < n; ++i) k3[i] = y[i] + h * k1[i];
    DiffEqn(x + h, k3.data(), k2.data());
    double der2 = 0.0;
    for (unsigned i = 0; i < m; ++i) {
        const double sk = atol(i) + rtol(i) * std::fabs(y[i]);
        const double d = (k2[i] - k1[i]) / sk;
        der2 += d * d;
    }
    der2 = std::sqrt(der2) / h;
    // NOTE: with h = 0 (zero-length interval) der2 is not finite; fmax/fmin drop the NaN so that
    // the estimate is the zero step, which the caller reports as too small.
    const double der12 = std::fmax(std::fabs(der2), std::sqrt(dnf));
    const double h1 = der12 <= 1.0e-15 ? std::max(1.0e-6, std::fabs(h) * 1.0e-3) : std::pow(0.01 / der12, 1.0 / order);
    h = std::fmin(100.0 * std::fabs(h), std::fmin(h1, hmax));
    return withSign(h, posneg);
}

// Stage points are built in yy1, except the sixth, which stays in ysti for the stiffness test. k2
// is overwritten with f(x + h, yy1) only after stages 3-6 have used it, and the final combination
// has no k2 term.
void DOPRI5::trialStep(double x, const double* y, double h, OdeStepperMode mode) {
    for (unsigned i = 0; i < n; ++i) yy1[i] = y[i] + h * a21 * k1[i];
    DiffEqn(x + c2 * h, yy1.data(), k2.data());
    for (unsigned i = 0; i < n; ++i) yy1[i] = y[i] + h * (a31 * k1[i] + a32 * k2[i]);
    DiffEqn(x + c3 * h, yy1.data(), k3.data());
    for (unsigned i = 0; i < n; ++i) yy1[i] = y[i] + h * (a41 * k1[i] + a42 * k2[i] + a43 * k3[i]);
    DiffEqn(x + c4 * h, yy1.data(), k4.data());
    for (unsigned i = 0; i < n; ++i) yy1[i] = y[i] + h * (a51 * k1[i] + a52 * k2[i] + a53 * k3[i] + a54 * k4[i]);
    DiffEqn(x + c5 * h, yy1.data(), k5.data());
    for (unsigned i = 0; i < n; ++i)
        ysti[i] = y[i] + h * (a61 * k1[i] + a62 * k2[i] + a63 * k3[i] + a64 * k4[i] + a65 * k5[i]);
    const double xph = x + h;
    DiffEqn(xph, ysti.data(), k6.data());
    for (unsigned i = 0; i < n; ++i)
        yy1[i] = y[i] + h * (a71 * k1[i] + a73 * k3[i] + a74 * k4[i] + a75 * k5[i] + a76 * k6[i]);
    DiffEqn(xph, yy1.data(), k2.data());  // first-same-as-last: the next step's first stage

    // Must run before the loop below replaces k4 with the error estimate; rcont5 also needs the
    // new k2.
    if (mode == call_for_dense_output) {
        for (uint32_t j = 0; j < nrds; ++j) {
            const uint32_t c = denseComponent(j);
            if (c >= n) continue;
            rcont5[j] = h * (d1 * k1[c] + d3 * k3[c] + d4 * k4[c] + d5 * k5[c] + d6 * k6[c] + d7 * k2[c]);
        }
    }

    // This is h times the difference between the fifth-order and embedded fourth-order weights,
    // which gives the local error estimate.
    for (unsigned i = 0; i < n; ++i)
        k4[i] = h * (e1 * k1[i] + e3 * k3[i] + e4 * k4[i] + e5 * k5[i] + e6 * k6[i] + e7 * k2[i]);
    // Counts six evaluations, because the first stage k1 is carried over from the previous step.
    nfcn += 6;
}

double DOPRI5::errorNorm(const double* y, unsigned m) const {
    // invN guards m = 0, which gives a zero norm. Example with one component, atol = rtol = 1e-10
    // and y = yy1 = 1: sk = 2e-10, so k4 = 2e-10 gives err = 1 and the step is just accepted.
    const double invN = m > 0 ? 1.0 / m : 0.0;
    double err = 0.0;
    for (unsigned i = 0; i < m; ++i) {
        const double sk = atol(i) + rtol(i) * std::max(std::fabs(y[i]), std::fabs(yy1[i]));
        const double r = k4[i] / sk;
        err += r * r;
    }
    return std::sqrt(err * invN);
}

// Estimates h|lambda| as h * ||k7 - k6|| / ||yy1 - ysti||, where both stage pairs are taken at x +
// h. When stden is 0, hlamb keeps its previous value. Six non-stiff results in a row clear the
// stiff count.
bool DOPRI5::stiffnessTest(double x, double h, unsigned m, StiffnessState& state) const {
    double stnum = 0.0, stden = 0.0;
    for (unsigned i = 0; i < m; ++i) {
        const double num = k2[i] - k6[i];
        const double den = yy1[i] - ysti[i];
        stnum += num * num;
        stden += den * den;
    }
    if (stden > 0.0) state.hlamb = h * std::sqrt(stnum / stden);
    if (state.hlamb > 3.25) {
        state.nonStiffTests = 0;
        ++state.stiffTests;
        if (state.stiffTests == 15) {
            // A non-verbose integrator stops here; a verbose one warns once, as the count reaches
            // 15, and goes on.
            if (!verbose) return false;
            log::warning("The problem seems to become stiff at x = %.16e\n", x);
        }
    } else {
        ++state.nonStiffTests;
        if (state.nonStiffTests == 6) state.stiffTests = 0;
    }
    return true;
}

// Must run before core copies yy1 into y and k2 into k1, since it needs the step's start value y,
// k1 = f(x, y) and k2 = f(x + h, yy1). The interpolant gives y at s = 0 and y + ydiff = yy1 at s =
// 1.
void DOPRI5::keepDenseOutput(const double* y, double h) {
    for (uint32_t j = 0; j < nrds; ++j) {
        const uint32_t c = denseComponent(j);
        if (c >= n) continue;
        const double ydiff = yy1[c] - y[c];
        const double bspl = h * k1[c] - ydiff;
        rcont1[j] = y[c];
        rcont2[j] = ydiff;
        rcont3[j] = bspl;
        rcont4[j] = -h * k2[c] + ydiff - bspl;
    }
}

// k1 is evaluated once here; after that, first-same-as-last keeps it current. nfcn += 2 counts
// this evaluation and the one in hinit, whether or not hinit runs.
int DOPRI5::core(double& x, double* y, double xend, OdeStepperMode mode, double hmax, double h) {
    // Step-size exponent 1/8 - 0.2*beta and an order-8 initial estimate: deliberately more
    // cautious than the 1/5 - 0.75*beta and order 5 of the published code.
    const double expo1 = 0.125 - beta * 0.2;
    const double facc1 = 1.0 / fac1;
    const double facc2 = 1.0 / fac2;
    // A zero-length interval counts as forward.
    const double posneg = (xend - x) < 0.0 ? -1.0 : 1.0;

    DiffEqn(x, y, k1.data());
    hmax = std::fabs(hmax);
    if (h == 0.0) h = hinit(x, y, posneg, hmax, 8);
    nfcn += 2;
    bool reject = false;
    xold = x;

    // The observer first sees nr = naccpt + 1 = 1 at the starting point, before any step.
    if (mode != no_call) {
        irtrn = 1;
        hout = 1.0;
        xout = x;
        irtrn = AtStep(naccpt + 1, xold, x, y);
        if (irtrn < 0) {
            if (verbose) log::warning("Exit of DOPRI5 at x = %.16e\n", x);
            return 2;
        }
    }

    double facold = 1.0e-4;
    StiffnessState stiffness;
    bool last = false;
    const unsigned m = controlled();

    for (;;) {
        pollInterrupt();  // Ctrl-C or a caller's stop: throws Interrupted
        if (nstep > nmax) {
            if (verbose)
                log::printf(log::Level::Warning, log::Stream::Err,
                            "Exit of DOPRI5 at x = %.16e, more than nmax = %li are needed\n", x,
                            static_cast<long>(nmax));
            xout = x;
            hout = h;
            return -2;
        }
        // Stops when |h| is at most ten rounding units of |x|. Example: x = 1e3 with uround =
        // 2.3e-16 stops for |h| <= 2.3e-12; at x = 0, only h = 0 stops.
        if (0.1 * std::fabs(h) <= std::fabs(x) * uround) {
            if (verbose) log::warning("Exit of DOPRI5 at x = %.16e, step size too small h = %.16e\n", x, h);
            xout = x;
            hout = h;
            return -3;
        }
        // A step that would end within 1% of xend is stretched to land on it exactly. Example: x =
        // 0, xend = 1 and h = 0.995 give h = 1.
        if ((x + 1.01 * h - xend) * posneg > 0.0) {
            h = xend - x;
            last = true;
        }
        ++nstep;

        trialStep(x, y, h, mode);
        const double xph = x + h;
        const double err = errorNorm(y, m);

        // fac = err^expo1 / facold^beta / safe, clamped to [1/fac2, 1/fac1], and hnew = h / fac.
        // Example with defaults and err = 0.5: 0.5^0.125 ≈ 0.917, divided by 0.9 gives ≈ 1.019, so
        // hnew ≈ 0.98h.
        const double fac11 = std::pow(err, expo1);
        double fac = fac11 / std::pow(facold, beta);
        fac = std::max(facc2, std::min(facc1, fac / safe));
        double hnew = h / fac;

        if (err <= 1.0) {
            facold = std::max(err, 1.0e-4);
            ++naccpt;

            // The test runs every nstiff accepted steps, and then at every accepted step while
            // stiffTests is positive.
            if ((naccpt % nstiff == 0 || stiffness.stiffTests > 0) && !stiffnessTest(x, h, m, stiffness)) {
                xout = x;
                hout = h;
                return -4;
            }
            if (mode == call_for_dense_output) keepDenseOutput(y, h);

            // k2 already holds f at the new point, so the next step needs no fresh first-stage
            // evaluation.
            for (unsigned i = 0; i < n; ++i) {
                k1[i] = k2[i];
                y[i] = yy1[i];
            }
            xold = x;
            x = xph;

            if (mode != no_call) {
                hout = h;
                xout = x;
                irtrn = AtStep(naccpt + 1, xold, x, y);
                if (irtrn < 0) {
                    if (verbose) log::warning("Exit of DOPRI5 at x = %.16e\n", x);
                    return 2;
                }
            }

            if (last) {
                // After return, hout holds the suggested next step, not the last step's length.
                hout = hnew;
                xout = x;
                return 1;
            }
            if (std::fabs(hnew) > hmax) hnew = posneg * hmax;
            // Right after a rejection, the new step may not grow beyond the one just accepted.
            if (reject) hnew = posneg * std::min(std::fabs(hnew), std::fabs(h));
            reject = false;
        } else {
            // Since err > 1 and safe < 1, fac11 / safe exceeds 1, so h always shrinks, but by at
            // most the factor fac1.
            hnew = h / std::min(facc1, fac11 / safe);
            reject = true;
            // Rejections before the first accepted step are not counted.
            if (naccpt >= 1) ++nrejct;
            last = false;
        }
        h = hnew;
    }
}

// Maps ii to its slot, directly when indir is empty, and evaluates at s = (x - xold) / hout. The
// result matches the last step only while hout is that step's length, which holds during AtStep. A
// component without a slot logs an error and yields 0.
double DOPRI5::cont(unsigned ii, double x) const {
    uint32_t slot = UINT_MAX;
    if (ii < n) slot = indir.empty() ? ii : indir[ii];
    if (slot == UINT_MAX || slot >= nrdens) {
        log::error("No dense output available for %uth component\n", ii);
        return 0.0;
    }
    const double s = (x - xold) / hout;
    const double s1 = 1.0 - s;
    return rcont1[slot] + s * (rcont2[slot] + s1 * (rcont3[slot] + s * (rcont4[slot] + s1 * rcont5[slot])));
}

std::unique_ptr<OdePolyData<double, 5>> DOPRI5::getContinuousPolyData() const {
    auto out = std::make_unique<OdePolyData<double, 5>>();
    getContinuousPolyData(*out);
    return out;
}

void DOPRI5::getContinuousPolyData(OdePolyData<double, 5>& out) const {
    // A record filled by an integrator with another component count starts from empty arrays.
    // Otherwise the arrays already have nrdens entries and are only overwritten.
    if (out.nrdens != static_cast<int>(nrdens)) {
        std::vector<double>* held[] = {&out.rcont1, &out.rcont2, &out.rcont3, &out.rcont4,
                                       &out.rcont5, &out.rcont6, &out.rcont7, &out.rcont8};
        for (std::vector<double>* a : held) a->clear();
    }
    out.solverId = ODE_DOPRI5;
    out.nrdens = static_cast<int>(nrdens);
    out.xold = xold;
    out.h = hout;
    std::vector<double>* dst[] = {&out.rcont1, &out.rcont2, &out.rcont3, &out.rcont4, &out.rcont5};
    const std::vector<double>* src[] = {&rcont1, &rcont2, &rcont3, &rcont4, &rcont5};
    for (int k = 0; k < 5; ++k) {
        dst[k]->resize(nrdens);
        std::copy(src[k]->begin(), src[k]->begin() + nrdens, dst[k]->begin());
    }
    // A record of degree above 5 gets its extra arrays zero-filled to nrdens, and they are
    // reallocated only when their length differs.
    if (out.degree > 5) {
        std::vector<double>* extra[] = {&out.rcont6, &out.rcont7, &out.rcont8};
        for (std::vector<double>* e : extra)
            if (e->size() != nrdens) e->assign(nrdens, 0.0);
    }
}

// Uses the same interpolant as the member cont, applied to every slot of a stored record; out must
// hold poly.nrdens values.
void DOPRI5::cont(const OdePolyData<double, 5>& poly, double x, double* out) {
    const double s = (x - poly.xold) / poly.h;
    const double s1 = 1.0 - s;
    for (int i = 0; i < poly.nrdens; ++i)
        out[i] =
            poly.rcont1[i] + s * (poly.rcont2[i] + s1 * (poly.rcont3[i] + s * (poly.rcont4[i] + s1 * poly.rcont5[i])));
}

}  // namespace lowthrust
