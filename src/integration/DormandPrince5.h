#pragma once
// Explicit Runge-Kutta pair of Dormand and Prince, order 5(4), with step-size control and a
// continuous extension of order 4 (dense output). The algorithm is the published DOPRI5 code of
// Hairer and Wanner, recast as a class: the right-hand side and the step observer are virtual.
// The integrator knows nothing of the problem it integrates.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace lowthrust {

// When the step observer (`AtStep`) is called.
enum OdeStepperMode {
    no_call = 0,                // never
    call_at_step = 1,           // before the first step and after every accepted step
    call_for_dense_output = 2,  // as 1, with the dense output of the step prepared first
};

// Identifier of an ODE solver; the Dormand-Prince pair is the only one available.
enum ODE_SOLVER_ID {
    ODE_DOPRI5 = 51,
};

// Dense-output record of one accepted step: the polynomial coefficients of every dense component
// over [xold, xold + h]. Empty arrays stand for absent ones. Not copyable, so that a record refilled
// at every step is never duplicated by accident.
template <typename T, int N>
struct OdePolyData {
    uint32_t degree = N;
    ODE_SOLVER_ID solverId = ODE_DOPRI5;
    std::vector<T> rcont1;
    std::vector<T> rcont2;
    std::vector<T> rcont3;
    std::vector<T> rcont4;
    std::vector<T> rcont5;
    std::vector<T> rcont6;  // the last three are filled only for degree > 5
    std::vector<T> rcont7;
    std::vector<T> rcont8;
    T xold = 0;
    T h = 0;
    int nrdens = 0;

    OdePolyData() = default;
    OdePolyData(const OdePolyData&) = delete;
    OdePolyData& operator=(const OdePolyData&) = delete;
    OdePolyData(OdePolyData&&) noexcept = default;
    OdePolyData& operator=(OdePolyData&&) noexcept = default;
};

class DOPRI5 {
public:
    // Statistics, reset by Initialise and at the start of every solve_normal.
    int64_t nfcn = 0;    // right-hand-side evaluations
    int64_t nstep = 0;   // steps computed
    int64_t naccpt = 0;  // accepted steps
    int64_t nrejct = 0;  // rejected steps (counted once a step has been accepted)

    double hout = 0.0;  // length of the step just accepted (see AtStep); predicted or failed step after
    double xold = 0.0;  // start of the last accepted step
    double xout = 0.0;  // independent variable at the last observer call or at the stop

    uint32_t nrds = 0;            // number of components with dense output, fixed by Initialise
    std::vector<uint32_t> indir;  // component -> dense slot (UINT_MAX: none); empty unless nrds < n

    // Work arrays of n doubles, sized by the constructor and resize only; k4 is overwritten by the
    // local error estimate.
    std::vector<double> yy1;
    std::vector<double> k1;
    std::vector<double> k2;
    std::vector<double> k3;
    std::vector<double> k4;
    std::vector<double> k5;
    std::vector<double> k6;
    std::vector<double> ysti;

    // Dense-output coefficients of the last accepted step (first nrds entries used).
    std::vector<double> rcont1;
    std::vector<double> rcont2;
    std::vector<double> rcont3;
    std::vector<double> rcont4;
    std::vector<double> rcont5;

    uint32_t n = 0;  // system dimension
    int irtrn = 1;   // last value returned by AtStep

    // Absolute and relative tolerances: one value (scalar mode) or n values (vector mode).
    std::vector<double> atoler;  // n values in vector mode, empty in scalar mode
    std::vector<double> rtoler;
    double atolScalar = 1e-10;
    double rtolScalar = 1e-10;
    bool itoler = false;  // true in vector mode

    uint32_t nrdens = 0;          // number of components for which dense output is wanted
    std::vector<uint32_t> icont;  // dense components in slot order (UINT_MAX: free slot); empty = all

    // Integration parameters; 0 selects the default, resolved by Initialise.
    int64_t nmax = 0;     // maximum number of steps (100000)
    int64_t nstiff = 0;   // stiffness-test period (1000); negative: never within nmax
    int meth = 0;         // coefficient set, only 1 = Dormand-Prince
    double uround = 0.0;  // rounding unit (2.3e-16)
    double safe = 0.0;    // safety factor (0.9)
    double beta = 0.0;    // step-size stabilisation exponent (0), at most 0.2
    double fac1 = 0.0;    // lower bound of hnew/hold (0.333)
    double fac2 = 0.0;    // upper bound of hnew/hold (6.0)

    int verbose = 0;  // non-zero: print the diagnostics of the integrator
    bool initialised = false;

    explicit DOPRI5(unsigned n);
    DOPRI5(const DOPRI5&) = delete;
    DOPRI5& operator=(const DOPRI5&) = delete;
    virtual ~DOPRI5() = default;

    // Right-hand side: writes the n derivatives at (x, y) into dydx.
    virtual void DiffEqn(double x, const double* y, double* dydx) = 0;
    // Step observer, called with nr = 1 before the first step and nr = k + 1 after the k-th
    // accepted step from xold to x; a negative result stops the integration (solve_normal -> 2).
    virtual int AtStep(long nr, double xold, double x, const double* y) = 0;

    // Scalar tolerances (empties the arrays of vector mode).
    void settol(double atol, double rtol);
    // Tolerances per component: n values from each array.
    void settol(const double* atol, const double* rtol);
    // Dense output for k components (k >= n: all components).
    void setmaxdense(unsigned k);
    void setmaxdense();
    // Requests dense output for component i in the first free slot; false when impossible.
    bool setdense(unsigned i);
    // Resizes the work arrays for a new dimension and returns the previous one. A change of
    // dimension requires a new Initialise (the dense-output map depends on n).
    unsigned resize(unsigned n);
    // Only the first m components enter the error norm, the first-step estimate and the stiffness
    // test (0 or m >= n: all); the others are integrated with the same steps but do not choose
    // them (quadratures that follow the controlled components). A system whose extra components
    // stay constant is then stepped exactly as the system of the first m alone.
    void setErrorComponents(unsigned m) { errorComponents = m; }

    // Validates and defaults the parameters; 1 on success, -1 on invalid input.
    int Initialise(OdeStepperMode mode);

    // Integrates from x to xend, updating x and y. hmax = 0 means |xend - x|; h = 0 asks for an
    // estimated first step. Returns 1 (xend reached), 2 (stopped by AtStep), -2 (more than nmax
    // steps), -3 (step size too small), -4 (stiff), -9 (not initialised).
    int solve_normal(double& x, double* y, double xend, OdeStepperMode mode, double hmax, double h);

    // Dense output of component i at x within the last accepted step (only inside AtStep in mode
    // call_for_dense_output).
    double cont(unsigned i, double x) const;

    // Copy of the dense output of the last accepted step. The second form sizes only the arrays
    // of a record that lacks them, so a record can be refilled at every step without allocating.
    std::unique_ptr<OdePolyData<double, 5>> getContinuousPolyData() const;
    void getContinuousPolyData(OdePolyData<double, 5>& out) const;

    // Evaluates a dense-output record at x into out[0 .. nrdens-1]; no checks.
    static void cont(const OdePolyData<double, 5>& poly, double x, double* out);

protected:
    // The norm of the trial step's error estimate (k4, from y to yy1) that the step control holds
    // to 1: by default the root mean square of k4_i / (atol_i + rtol_i max(|y_i|, |yy1_i|)) over
    // the m controlled components. Called once per step.
    virtual double errorNorm(const double* y, unsigned m) const;

    unsigned errorComponents = 0;
    // The number of components that control the steps.
    unsigned controlled() const { return errorComponents > 0 && errorComponents < n ? errorComponents : n; }
    double atol(unsigned i) const { return itoler ? atoler[i] : atolScalar; }
    double rtol(unsigned i) const { return itoler ? rtoler[i] : rtolScalar; }

private:
    // Sizes the work and coefficient arrays to n, zero-filled.
    void allocateWork();
    int core(double& x, double* y, double xend, OdeStepperMode mode, double hmax, double h);
    // One trial step of size h from (x, y): the stages into k2..k6 (k2 the first stage of the next
    // step), the fifth-order solution into yy1, the error estimate into k4, and with dense output
    // the fifth coefficient.
    void trialStep(double x, const double* y, double h, OdeStepperMode mode);
    // Hairer's stiffness test at an accepted step: false when the step-size h keeps the
    // eigenvalue estimate outside the stability region for 15 tests in a row and the caller is to
    // stop (verbose: it only warns).
    struct StiffnessState {
        long stiffTests = 0, nonStiffTests = 0;
        double hlamb = 0.0;  // the last estimate of h |lambda|
    };
    bool stiffnessTest(double x, double h, unsigned m, StiffnessState& state) const;
    // The dense-output coefficients of an accepted step of size h from y to yy1.
    void keepDenseOutput(const double* y, double h);
    double hinit(double x, const double* y, double posneg, double hmax, int order);
    // Component of dense slot j (UINT_MAX for a free slot).
    uint32_t denseComponent(uint32_t j) const { return nrds == n ? j : (j < icont.size() ? icont[j] : UINT_MAX); }
};

}  // namespace lowthrust
