/*
 * Runs the damped Newton iteration. From x it evaluates F and obtains a Jacobian, either supplied
 * by the user, built from differences, or implicitly rank-1 updated. It then scales and factors
 * the Jacobian, computes the scaled correction, predicts a damping factor, and tries trial points
 * until the simplified correction shows natural monotonicity. Everything that must survive between
 * stepwise calls lives in the reference arguments and in rwk/iwk. So mode 1 returns with ierr = -1
 * after each accepted step, and the next call, seeing iopt[1] = 1, skips initialisation. Every
 * outcome leaves through the exit label, which finishes x, prints messages and returns the
 * achieved accuracy in rtol.
 */
#include "solver/Nleq1Iteration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Interrupt.h"
#include "core/Log.h"
#include "solver/DenseLu.h"
#include "solver/Nleq1Internal.h"
#include "solver/Nleq1Jacobian.h"
#include "solver/Nleq1Linear.h"
#include "solver/Nleq1Monitor.h"
#include "solver/NonLinearEquationSolver.h"

namespace lowthrust::nleq1 {

namespace {

// Positions of the convergence-order monitor state in the workspaces. The published code keeps these
// in static storage; here they live in otherwise unused positions so that a stepwise run resumes with
// them and the solver object itself stays free of iteration state.
enum MonitorSlot {
    // The ten monitor values take rwk[41] to rwk[50] in declaration order, and nothing else may
    // write these positions between stepwise calls.
    RW_CLIN0 = 41,
    RW_CLIN1,
    RW_CALPHA,
    RW_ALPHAE,
    RW_ALPHAK,
    RW_ALPHAA,
    RW_SUMXA0,
    RW_SUMXA1,
    RW_SUMXA2,
    RW_FCMON
};
constexpr int IW_QMSTOP = 25;

}  // namespace

// Sections 1 to 4 and the exits of section 9 of the published N1INT.
void N1INT(NonLinearEquationSolver& problem, DenseLu& lu, int n, double* x, double* xscal, double& rtol, long nitmax,
           int nonlin, long* iopt, int& ierr, int lrwk, double* rwk, int& nrwkfr, int liwk, long* iwk, int& niwkfr,
           int m1, int m2, int nbroy, double* a, double* dxsave, double* dx, double* dxq, double* xa, double* xwa,
           double* f, double* fa, double* eta, double* xw, double* fw, double* dxqa, double* t1, double* t2, double* t3,
           double& fc, double& fcmin, double& sigma, double& sigma2, double& fca, double& fckeep, double& fcpri,
           double& dmycor, double& conv, double& sumxs, double& sumx, double& dlevf, int mstor, int mprerr, int mprmon,
           int mprsol, int /*luerr*/, int lumon, int lusol, long& niter, long& ncorr, long& nfcn, long& njac,
           long& nfcnj, long& nrejr1, long& newCount, long& iconv, bool qbdamp) {
    // 1.1 Flags.
    const bool qsucc = iopt[1] == 1;
    const bool qscale = iopt[35] != 1;
    const bool qordi = iopt[33] == 1;
    const bool qsimpl = iopt[34] == 1;
    const bool qrank1 = iopt[32] == 1;
    int iormon = static_cast<int>(iopt[39]);
    // 0 selects 2. Under 2, a drop in convergence order only arms qmstop; under 3 it ends the
    // iteration at once with ierr = 4.
    if (iormon == 0) iormon = 2;
    const int iscal = static_cast<int>(iopt[9]);
    const int mode = static_cast<int>(iopt[2]);
    const int jacgen = static_cast<int>(iopt[3]);
    // When monitor and solution share a unit and both are on, the monitor header of 1.6 is not
    // printed.
    const bool qmixio = lumon == lusol && mprmon != 0 && mprsol != 0;
    const bool qlu = !qsimpl;
    const double dn = static_cast<double>(n);

    // 1.2 Bandwidths.
    int ml = 0, mu = 0;
    if (mstor == 1) {
        // In band storage m1 holds 2*ml + mu + 1 rows and m2 = ml + mu + 1. For example, m1 = 7
        // and m2 = 5 give ml = 2 and mu = 2.
        ml = m1 - m2;
        mu = m2 - 1 - ml;
    }
    // 1.3, 1.4
    const double fcmin2 = fcmin * fcmin;
    // This bounds the ordinary correction in the convergence test of 3.6.5; rtol = 1e-9 gives
    // about 1e-4.
    const double rsmall = std::sqrt(10.0 * rtol);
    // The starting factor is clamped to [fcmin, 1]; fc = 0 with fcmin = 0.01 starts at 0.01.
    if (fc < fcmin) fc = fcmin;
    if (fc > 1.0) fc = 1.0;

    // 1.5 Difference parameters.
    bool qjcrfr = false;
    bool qlinit = false;
    long ifail = 0;
    // This ratio limits how far fc may move from the previous factor, and it is used only when
    // qbdamp is set.
    const double fcbnd = qbdamp ? rwk[20] : 0.0;
    double ajdel = 0.0, ajmin = 0.0, etadif = 0.0, etaini = 0.0, etamin = 0.0, etamax = 0.0;
    if (jacgen == 2) {
        ajdel = rwk[26];
        // Zero or tiny input selects the default relative increment sqrt(10*eps), about 4.7e-8.
        if (ajdel <= kSmall) ajdel = std::sqrt(10.0 * kEpmach);
        ajmin = rwk[27];
    } else if (jacgen == 3) {
        etadif = rwk[28];
        if (etadif <= kSmall) etadif = 1e-6;
        etaini = rwk[29];
        if (etaini <= kSmall) etaini = 1e-6;
        const double epdiff = std::sqrt(10.0 * kEpmach);
        // These are the limits for the feedback-controlled increments: etamax is about 2.2e-4 and
        // etamin about 1.0e-11.
        etamax = std::sqrt(epdiff);
        etamin = epdiff * etamax;
    }

    // State of the convergence-order monitor, kept in the workspaces between stepwise calls.
    double& clin0 = rwk[RW_CLIN0];
    double& clin1 = rwk[RW_CLIN1];
    double& calpha = rwk[RW_CALPHA];
    double& alphae = rwk[RW_ALPHAE];
    double& alphak = rwk[RW_ALPHAK];
    double& alphaa = rwk[RW_ALPHAA];
    double& sumxa0 = rwk[RW_SUMXA0];
    double& sumxa1 = rwk[RW_SUMXA1];
    double& sumxa2 = rwk[RW_SUMXA2];
    double& fcmon = rwk[RW_FCMON];
    long& qmstop = iwk[IW_QMSTOP];

    // Locals of one call; those read at an exit before their first assignment start from the stored values.
    bool qgenj = true;
    bool qinisc = false;
    bool qxwset = qsucc;  // XW holds a scaling (always true on a continuation call)
    double fck2 = fca;
    double sumxa = sumx;
    double conva = conv;
    double dlevfn = dlevf;
    double dxanrm = 0.0, dlevxa = 0.0, fcnump = 0.0, fcnumk = 0.0, fccor = 1.0, fcdnm = 0.0, dmypri = 0.0;
    double dxnrm = 0.0;
    int niwla = 0, nrwla = 0, liwl = 0, lrwl = 0;
    int laiwk = n, larwk = 0;
    // Simplified Newton keeps the first Jacobian and its scaling, so its levels use the frozen
    // weights xwa.
    const double* wlev = qsimpl ? xwa : xw;  // weights of the level functions

    // A continuation call keeps the counters, damping factors, x and f from the previous call and
    // evaluates no residual here.
    if (!qsucc) {
        // 1.5.2 First call.
        niter = ncorr = nrejr1 = nfcn = njac = nfcnj = 0;
        newCount = 0;
        qgenj = true;
        qinisc = true;
        fckeep = fca = fcpri = fck2 = fc;
        conv = 0.0;
        if (jacgen == 3)
            for (int i = 0; i < n; ++i) eta[i] = etaini;
        for (int i = 0; i < n; ++i) xa[i] = x[i];
        iconv = 0;
        alphae = alphak = alphaa = 0.0;
        sumxa0 = sumxa1 = sumxa2 = 0.0;
        clin0 = clin1 = calpha = 0.0;
        qmstop = 0;
        // The published 2.3 code reads FCMON before setting it; start it at the first damping factor.
        fcmon = fc;
        // 1.6
        if (mprmon >= 2 && !qmixio) {
            log::monitor(
                "******************************************************************\n"
                "        It        Normf           Normx         Damp.Fct.   New\n");
        }
        // 1.7
        ifail = problem.Function(n, x, f);
        ++nfcn;
        if (ifail != 0) {
            ierr = 82;
            goto exit;
        }
    }

    for (;;) {
        pollInterrupt();  // Ctrl-C or a caller's stop: throws Interrupted
        // qjcrfr is set only when a rejected rank-1 step sends control back. Since x is back at
        // xa, the rescaling and the check of 2.2 are skipped.
        if (!qjcrfr) {
            // 2.1 Scaling.
            N1SCAL(n, x, xa, xscal, xw, iscal, qinisc, iopt, lrwk, rwk);
            qinisc = false;
            qxwset = true;

            // 2.2 A-posteriori check of the last damping factor and the Jacobian-update decision.
            if (niter != 0) {
                for (int i = 0; i < n; ++i) dxqa[i] = dxq[i];
                if (!qordi) {
                    // In xw-scaled form, fcnump is ||dx||^2 of the last step and fcdnm is ||dxq -
                    // (1 - fc) dx||^2. Together they measure how far the simplified correction
                    // strayed from the linear prediction.
                    fcnump = scaledSquares(n, dx, xw);
                    const double th = fc - 1.0;
                    fcdnm = 0.0;
                    for (int i = 0; i < n; ++i) {
                        const double q = (dxqa[i] + th * dx[i]) / xw[i];
                        fcdnm += q * q;
                    }
                    qgenj = true;
                    if (fc == fcpri) {
                        // With fc unchanged from its a-priori value, a rank-1 update replaces a
                        // new Jacobian only under four conditions. These are fc = fca = 1, dmycor
                        // > fc*sigma, updates enabled, and room left. For example, with nbroy =
                        // 10, newCount = 8 may still update but 9 forces a new Jacobian.
                        qgenj = fc < 1.0 || fca < 1.0 || dmycor <= fc * sigma || !qrank1 || newCount + 2 > nbroy;
                        fca = fc;
                    } else {
                        // Otherwise the corrector estimate is recomputed and caps fca; it is
                        // halved for nonlin 4.
                        dmycor = fca * fca * 0.5 * std::sqrt(fcnump / fcdnm);
                        fccor = nonlin <= 3 ? std::min(1.0, dmycor) : std::min(1.0, 0.5 * dmycor);
                        fca = std::max(std::min(fc, fccor), fcmin);
                        if (mprmon >= 5) {
                            log::monitor(
                                " +++ aposteriori estimate +++\n"
                                " FCCOR  = %18.10g  FC     = %18.10g\n"
                                " DMYCOR = %18.10g  FCNUMP = %18.10g\n"
                                " FCDNM  = %18.10g\n"
                                " ++++++++++++++++++++++++++++\n",
                                fccor, fc, dmycor, fcnump, fcdnm);
                        }
                    }
                    fck2 = fca;
                    // fcnump now holds ||dx||^2 times ||dxqa||^2, the numerator of the a-priori
                    // estimate in 3.3.
                    fcnump *= scaledSquares(n, dxqa, xw);
                }
            }
        }
        qjcrfr = false;

        // 2.3 Jacobian: new, or implicitly rank-1 updated, or kept (simplified Newton).
        if (qgenj && (!qsimpl || niter == 0)) {
            newCount = 0;
            if (jacgen == 1) {
                // The whole m1*n array is zeroed first, so any entry the user function leaves
                // unwritten is zero.
                std::fill(a, a + static_cast<std::size_t>(m1) * n, 0.0);
                ifail = problem.Jacobian(n, m1, x, a);
            } else if (mstor == 0) {
                if (jacgen == 3)
                    N1JCF(problem, n, n, x, f, a, xw, eta, etamin, etamax, etadif, conv, nfcnj, t1, ifail);
                else
                    N1JAC(problem, n, n, x, f, a, xw, ajdel, ajmin, nfcnj, t1, ifail);
            } else {
                if (jacgen == 3)
                    N1JCFB(problem, n, m1, ml, x, f, a, xw, eta, etamin, etamax, etadif, conv, nfcnj, t1, t2, t3,
                           ifail);
                else
                    N1JACB(problem, n, m1, ml, x, f, a, xw, ajdel, ajmin, nfcnj, t1, t2, t3, ifail);
            }
            ++njac;
            // A user Jacobian fails only on a negative code (83), while the difference Jacobians
            // report any nonzero code as 82.
            if (jacgen == 1 && ifail < 0) {
                ierr = 83;
                goto exit;
            }
            if (jacgen != 1 && ifail != 0) {
                ierr = 82;
                goto exit;
            }
        } else if (!qsimpl) {
            ++newCount;
        }

        // Only a freshly built Jacobian is scaled and factored. During rank-1 updates, and in
        // simplified Newton after step 0, the earlier factors together with xwa and fw remain in
        // use.
        if (newCount == 0 && (qlu || niter == 0)) {
            // 2.3.2 The scaling that belongs to this factorisation.
            for (int i = 0; i < n; ++i) xwa[i] = xw[i];
            // Rows move from r = m2 downward so that none is overwritten before it has moved; with
            // ml = 2 and m2 = 5, row 5 goes to 7 first and row 1 to 3 last.
            if (mstor == 1) {
                // Compact band rows 1..m2 move down by ml rows into the elimination layout.
                for (int k = 1; k <= n; ++k)
                    for (int r = m2; r >= 1; --r) band(a, m1, r + ml, k) = band(a, m1, r, k);
            }
            // 2.4.1 Column scaling by -XW: the solution of the system is then the scaled correction -J^-1 F.
            if (mstor == 0) {
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < n; ++k) a[i * n + k] *= -xw[k];
            } else {
                for (int k = 1; k <= n; ++k) {
                    // Band rows r1..r2 of column k hold matrix rows 1..n, where matrix row = r -
                    // m2 + k, with the fill rows 1..ml excluded. For k = 1, m2 = 5 and ml = 2, the
                    // range starts at row 5, the diagonal.
                    const int r1 = std::max(1 + m2 - k, ml + 1);
                    const int r2 = std::min(n + m2 - k, m1);
                    for (int r = r1; r <= r2; ++r) band(a, m1, r, k) *= -xw[k - 1];
                }
            }
            // 2.4.2 Row scaling.
            if (qscale) {
                if (mstor == 0)
                    N1SCRF(n, n, a, fw);
                else
                    N1SCRB(n, m1, ml, mu, a, fw);
            } else {
                // Without row scaling fw is all ones, so t1 below is F itself.
                for (int i = 0; i < n; ++i) fw[i] = 1.0;
            }
        }
        // 2.4.3
        for (int i = 0; i < n; ++i) {
            fa[i] = f[i];
            // fa keeps F(xa) for restoring after a rejected rank-1 step, and t1 is the row-scaled
            // right-hand side.
            t1[i] = f[i] * fw[i];
        }

        // 3.1.1 Decomposition.
        if (!qlinit) {
            // On the first pass of each call, the linear solver's workspace starts one past the
            // counts stored in iwk[18] and iwk[19].
            niwla = static_cast<int>(iwk[18]) + 1;
            nrwla = static_cast<int>(iwk[19]) + 1;
            liwl = liwk - niwla + 1;
            lrwl = lrwk - nrwla + 1;
        }
        if (newCount == 0 && (qlu || niter == 0)) {
            ifail = 0;
            N1FACT(n, m1, ml, mu, a, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
            // The first factorisation of a call claims laiwk and larwk entries and advances the
            // stored ends. The stepwise return of 4.2 puts iwk[18] and iwk[19] back to the starts,
            // so the next call finds the same positions.
            if (!qlinit) {
                niwkfr += laiwk;
                nrwkfr += larwk;
                iwk[18] = niwkfr - 1;
                iwk[19] = nrwkfr - 1;
            }
            // Code 1 from N1FACT becomes ierr = 1, the same result as the finiteness test below;
            // any other nonzero code becomes 80.
            if (ifail == 1) {
                ierr = 1;
                goto exit;
            }
            if (ifail != 0) {
                ierr = 80;
                goto exit;
            }
        }
        qlinit = true;

        // 3.1.2 Newton correction.
        if (newCount == 0) {
            // t1 goes in as the row-scaled residual and comes back as the scaled correction.
            N1SOLV(lu, n, m1, ml, mu, a, t1, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
            if (ifail != 0) {
                ierr = 81;
                goto exit;
            }
        } else {
            // Rank-1 (Broyden) step: the new correction from the last simplified one.
            double alfa1 = 0.0, alfa2 = 0.0;
            for (int i = 0; i < n; ++i) {
                const double w2 = xw[i] * xw[i];
                alfa1 += dx[i] * dxq[i] / w2;
                alfa2 += dx[i] * dx[i] / w2;
            }
            // alfa is a weighted projection of the last simplified correction on the last
            // correction. If alfa = 1, beta is zero, t1 becomes non-finite, and the test below
            // turns that into ierr = 1.
            const double alfa = alfa1 / alfa2;
            const double beta = 1.0 - alfa;
            for (int i = 0; i < n; ++i) t1[i] = (dxq[i] + (fca - 1.0) * alfa * dx[i]) / beta;
            // Column 0 of dxsave keeps the correction from the last new Jacobian, and column
            // newCount keeps this one. Since newCount never exceeds nbroy - 1, at most nbroy*n
            // entries are used.
            if (newCount == 1)
                for (int i = 0; i < n; ++i) dxsave[i] = dx[i];
            for (int i = 0; i < n; ++i) {
                dxsave[i + newCount * n] = t1[i];
                dx[i] = t1[i];
                t1[i] /= xw[i];
            }
        }
        // NOTE: a full-storage solve reports no singularity; a singular or non-finite Jacobian shows up
        // as a non-finite correction, which ends the iteration as a singular Jacobian.
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(t1[i])) {
                ierr = 1;
                goto exit;
            }
        }

        // 3.2 Levels of the new correction.
        N1LVLS(n, t1, wlev, f, dx, conv, sumx, dlevf, mprmon, newCount == 0);
        // xa is the start of this step, and every trial point of the damping loop is formed from
        // it.
        for (int i = 0; i < n; ++i) xa[i] = x[i];
        sumxa = sumx;
        // dlevxa, the RMS level of the ordinary correction, feeds the convergence-order monitor.
        dlevxa = std::sqrt(sumxa / dn);
        conva = conv;
        dxanrm = WNORM(n, dx, xw);

        // 3.3 A-priori estimate of the damping factor.
        if (niter != 0 && nonlin != 1 && newCount == 0 && !qordi) {
            fcdnm = 0.0;
            for (int i = 0; i < n; ++i) {
                const double q = (dx[i] - dxqa[i]) / xw[i];
                fcdnm += q * q;
            }
            // fcdnm becomes ||dx - dxqa||^2 times sumx. For example, fcnump/fcdnm = 0.25 with fca
            // = 1 gives fcpri = 0.5.
            fcdnm *= sumx;
            // When sqrt(fcnump/fcdnm) would be at least 1/fcmin, a full step is predicted and
            // dmypri = -1 records that. For nonlin 4 the estimate is also used whenever dmypri <
            // 2, and then it is halved.
            if (fcdnm > fcnump * fcmin2 || (nonlin == 4 && fca * fca * fcnump < 4.0 * fcdnm)) {
                dmypri = fca * std::sqrt(fcnump / fcdnm);
                fcpri = std::min(dmypri, 1.0);
                if (nonlin == 4) fcpri = std::min(0.5 * dmypri, 1.0);
            } else {
                fcpri = 1.0;
                dmypri = -1.0;
            }
            fc = std::max(fcpri, fcmin);
            if (qbdamp) {
                // qbdamp keeps fc within [fca/fcbnd, fca*fcbnd]; for example, fcbnd = 10 and fca =
                // 0.01 allow 0.001 to 0.1.
                if (fc > fca * fcbnd) {
                    fc = fca * fcbnd;
                    if (mprmon >= 4) log::monitor(" *** incr. rest. act. (a prio) ***\n");
                }
                if (fc < fca / fcbnd) {
                    fc = fca / fcbnd;
                    if (mprmon >= 4) log::monitor(" *** decr. rest. act. (a prio) ***\n");
                }
            }
            if (mprmon >= 5) {
                log::monitor(
                    " +++ apriori estimate +++', \n"
                    " FCPRI  = %18.10g  FC     = %18.10g\n"
                    " FCA    = %18.10g  DMYPRI = %18.10g\n"
                    " FCNUMP = %18.10g  FCDNM  = %18.10g\n"
                    " ++++++++++++++++++++++++\n",
                    fcpri, fc, fca, dmypri, fcnump, fcdnm);
            }
        }

        // 3.3a Convergence-order monitor.
        if (iormon >= 2) {
            // The last three ordinary levels shift through sumxa2, sumxa1 and sumxa0, and clin0 is
            // the latest contraction ratio.
            sumxa2 = sumxa1;
            sumxa1 = sumxa0;
            sumxa0 = dlevxa;
            // A zero level is replaced by kSmall so that the ratios and logarithms below stay
            // finite.
            if (sumxa0 == 0.0) sumxa0 = kSmall;
            fcmon = std::min(fc, fcmon);
            // Any damped step since the last update discards the order evidence, and iconv becomes
            // 1 once a full step is seen.
            if (fcmon < 1.0) {
                iconv = 0;
                alphae = 0.0;
            }
            if (fcmon == 1.0 && iconv == 0) iconv = 1;
            if (niter >= 1) {
                clin1 = clin0;
                clin0 = sumxa0 / sumxa1;
            }
            if (iconv >= 1 && niter >= 2) {
                alphak = alphae;
                alphae = 0.0;
                // The order is estimated only when clin1 <= 0.95, so that log(clin1) is clearly
                // negative. For example, clin1 = 0.1 and clin0 = 0.01 give alphae = 2, and once
                // alphak also exceeds 1.8, iconv becomes 3.
                if (clin1 <= 0.95) alphae = std::log(clin0) / std::log(clin1);
                if (alphak != 0.0) alphak = 0.5 * (alphae + alphak);
                alphaa = std::min(alphak, alphae);
                const double calphk = calpha;
                calpha = 0.0;
                // calpha feeds only sumxte, and sumxte is only printed.
                if (alphae != 0.0) calpha = sumxa1 / std::pow(sumxa2, alphae);
                const double sumxte = std::sqrt(calpha * calphk) * std::pow(sumxa1, alphak) - sumxa0;
                if (alphaa >= 1.2 && iconv == 1) iconv = 2;
                if (alphaa > 1.8) iconv = 3;
                if (mprmon >= 4) {
                    log::monitor(
                        " ** ICONV: %d  ALPHA: %9.2f\n"
                        "    CONST-ALPHA: %9.2f  CONST-LIN: %9.2f **\n"
                        " ** ALPHA-POST: %9.2f CHECK: %9.2f\n"
                        "*************************\n",
                        static_cast<int>(iconv), alphae, calpha, clin0, alphak, sumxte);
                }
                // An order below 0.9 after superlinear convergence has been seen stops at once
                // under iormon 3. Under iormon 2 it sets qmstop, so the next failed monotonicity
                // test ends the run.
                if (iconv >= 2 && alphaa < 0.9) {
                    if (iormon == 3) {
                        ierr = 4;
                        goto exit;
                    }
                    qmstop = 1;
                }
            }
        }
        fcmon = fc;

        // 3.4
        fcnumk = sumx;
        if (mprmon >= 2) N1PRV1(dlevf, dlevxa, fckeep, niter, newCount, mprmon, lumon, qmixio);
        {
            int nred = 0;
            bool qrep = false;

            // Damping loop.
            for (;;) {
                // 3.5 Trial iterate.
                for (int i = 0; i < n; ++i) x[i] = xa[i] + fc * dx[i];
                // For a linear problem the first trial point is returned without evaluating the
                // residual.
                if (nonlin == 1) {
                    ierr = 0;
                    goto exit;
                }
                // 3.6.1 Residual at the trial iterate.
                ifail = problem.Function(n, x, f);
                ++nfcn;
                if (ifail < 0) {
                    ierr = 82;
                    goto exit;
                }
                // Code 1 halves fc, and code 2 takes the factor from f[0], which must lie strictly
                // between 0 and 1. GuardedProblemNlp returns 1 for a failed propagation, so that
                // step is retried at half length.
                if (ifail == 1 || ifail == 2) {
                    if (qordi) {
                        ierr = 82;
                        goto exit;
                    }
                    double fcredu = 0.5;
                    if (ifail == 2) {
                        fcredu = f[0];
                        if (!(fcredu > 0.0 && fcredu < 1.0)) {
                            ierr = 82;
                            goto exit;
                        }
                    }
                    if (mprmon >= 2)
                        log::monitor("FCN could not be evaluated  %ld %7.5f    %2ld\n", niter, fc, newCount);
                    const double fch = fc;
                    fc = fcredu * fc;
                    // fcmin floors the reduction only when fc was above it. For example, with
                    // fcmin = 0.01, fc = 0.015 becomes 0.01, and a further failure gives 0.005 and
                    // then ierr = 3.
                    if (fch > fcmin) fc = std::max(fc, fcmin);
                    if (qbdamp && fc < fch / fcbnd) {
                        fc = fch / fcbnd;
                        if (mprmon >= 4) log::monitor(" *** decr. rest. act. (FCN redu.) ***\n");
                    }
                    if (fc < fcmin) {
                        ierr = 3;
                        goto exit;
                    }
                    continue;
                }

                if (qordi) {
                    // 3.6.2 Ordinary Newton: every step is taken in full.
                    if (dxanrm <= rtol) {
                        ierr = 0;
                        goto exit;
                    }
                } else {
                    // 3.6.3 Simplified Newton correction with the factors of this step.
                    for (int i = 0; i < n; ++i) t1[i] = f[i] * fw[i];
                    N1SOLV(lu, n, m1, ml, mu, a, t1, iopt, ifail, liwl, iwk + niwla, laiwk, lrwl, rwk + nrwla, larwk);
                    if (ifail != 0) {
                        ierr = 81;
                        goto exit;
                    }
                    if (newCount > 0) {
                        for (int i = 0; i < n; ++i) dxq[i] = t1[i] * xwa[i];
                        // The stored updates are applied in the order they were made. Each one
                        // projects dxq on saved column iloop and adds the following column.
                        for (int iloop = 0; iloop < newCount; ++iloop) {
                            const double* s = dxsave + static_cast<std::size_t>(iloop) * n;
                            double sum1 = 0.0, sum2 = 0.0;
                            for (int i = 0; i < n; ++i) {
                                const double w2 = xw[i] * xw[i];
                                sum1 += dxq[i] * s[i] / w2;
                                sum2 += s[i] * s[i] / w2;
                            }
                            const double beta = sum1 / sum2;
                            for (int i = 0; i < n; ++i) dxq[i] += beta * s[i + n];
                        }
                        for (int i = 0; i < n; ++i) t1[i] = dxq[i] / xw[i];
                    }
                    // 3.6.4
                    N1LVLS(n, t1, wlev, f, dxq, conv, sumx, dlevfn, mprmon, newCount == 0);
                    dxnrm = WNORM(n, dxq, xw);
                    // 3.6.5 Convergence test.
                    if (dxnrm <= rtol && dxanrm <= rsmall && fc == 1.0) {
                        ierr = 0;
                        goto exit;
                    }
                    fca = fc;
                    // 3.6.6 A-posteriori (corrector) estimate.
                    const double th = fca - 1.0;
                    fcdnm = 0.0;
                    for (int i = 0; i < n; ++i) {
                        const double q = (dxq[i] + th * dx[i]) / xw[i];
                        fcdnm += q * q;
                    }
                    // A zero denominator means the trial point matches the linear prediction
                    // exactly, and 1e35 then makes fccor equal 1.
                    dmycor = fcdnm != 0.0 ? fca * fca * 0.5 * std::sqrt(fcnumk / fcdnm) : 1.0e35;
                    fccor = nonlin <= 3 ? std::min(1.0, dmycor) : std::min(1.0, 0.5 * dmycor);
                    if (mprmon >= 5) {
                        log::monitor(
                            " +++ corrector computation +++\n"
                            " FCCOR  = %18.10g  FC     = %18.10g\n"
                            " DMYCOR = %18.10g  FCNUMK = %18.10g\n"
                            " FCDNM  = %18.10g  FCA    = %18.10g\n"
                            " +++++++++++++++++++++++++++++\n",
                            fccor, fc, dmycor, fcnumk, fcdnm, fca);
                    }
                }

                // 3.7 Natural monotonicity test (a non-finite level fails it).
                if (!qordi && !(sumx <= sumxa)) {
                    if (mprmon >= 2) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
                    if (qmstop != 0) {
                        ierr = 4;
                        goto exit;
                    }
                    // The new factor is the corrector estimate, but at most half the old factor.
                    // For example, fc = 0.8 with fccor = 0.3 gives 0.3, and with fccor = 0.6 it
                    // gives 0.4.
                    const double fch = std::min(fccor, 0.5 * fc);
                    fc = fc > fcmin ? std::max(fch, fcmin) : fch;
                    if (qbdamp && fc < fca / fcbnd) {
                        fc = fca / fcbnd;
                        if (mprmon >= 4) log::monitor("*** decr. rest. act. (a post) ***\n");
                    }
                    fcmon = fc;
                    if (mprmon >= 5) {
                        log::monitor(
                            " +++ corrector setting 1 +++\n"
                            " FC     = %18.10g\n"
                            " +++++++++++++++++++++++++++\n",
                            fc);
                    }
                    qrep = true;
                    ++ncorr;
                    ++nred;
                    // 3.10 A rank-1 step failing twice is discarded; with a true Jacobian FC must stay >= FCMIN.
                    qjcrfr = fc < fcmin || (newCount > 0 && nred > 1);
                    // Falling below fcmin with a true Jacobian ends the run with ierr = 3. With a
                    // rank-1 Jacobian, the step is instead redone with a new Jacobian.
                    if (qjcrfr && newCount == 0) {
                        ierr = 3;
                        goto exit;
                    }
                    if (qjcrfr) break;
                } else if (!qordi && !qrep && fccor > sigma2 * fc) {
                    if (mprmon >= 2) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '+');
                    fc = fccor;
                    qrep = true;
                    if (mprmon >= 5) {
                        log::monitor(
                            " +++ corrector setting 2 +++\n"
                            " FC     = %18.10g\n"
                            " +++++++++++++++++++++++++++\n",
                            fc);
                    }
                } else {
                    break;  // step accepted
                }
            }
        }

        if (qjcrfr) {
            // 3.11 Rejected rank-1 step: back to the start of the step with a new Jacobian.
            ++nrejr1;
            // The rejected step restarts from xa and F(xa) with the factors of the last accepted
            // step; at niter 0 there is no such step, so fcmin is used.
            for (int i = 0; i < n; ++i) {
                x[i] = xa[i];
                f[i] = fa[i];
            }
            if (mprmon >= 2) log::monitor(" Not accepted damping factor %ld %7.5f    %2ld\n", niter, fc, newCount);
            fc = fckeep;
            fca = fck2;
            if (niter == 0) fc = fcmin;
            qgenj = true;
            continue;
        }

        // 4.1 Preparations for the next step.
        if (mprmon >= 3 && !qordi) N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
        // sumxs keeps the accepted trial level, and sumx goes back to this step's ordinary level.
        sumxs = sumx;
        sumx = sumxa;
        if (mprsol >= 2 && niter != 0)
            N1SOUT(n, xa, 2, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        else if (mprsol >= 1 && niter == 0)
            N1SOUT(n, xa, 1, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        ++niter;
        dlevf = dlevfn;
        // nitmax counts accepted steps, and the limit is tested after the step has been taken.
        if (niter >= nitmax) {
            ierr = 2;
            goto exit;
        }
        fckeep = fc;

        // 4.2 Stepwise mode: return after every accepted step.
        if (mode == 1) {
            // iwk[18] and iwk[19] go back to the solver workspace starts. iopt[1] = 1 makes the
            // next call skip initialisation, and ierr = -1 tells the caller to call again.
            iwk[18] = niwla - 1;
            iwk[19] = nrwla - 1;
            iopt[1] = 1;
            ierr = -1;
            return;
        }
    }

exit:
    // 9.1 Solution exits.
    {
        double aprec = -1.0;
        if (ierr == 0 || ierr == 4) {
            if (nonlin != 1) {
                if (!qordi) {
                    if (ierr == 0) {
                        aprec = std::sqrt(sumx / dn);
                        // x is the accepted trial point. Adding the simplified correction dxq
                        // gives the final iterate, and aprec is the level of that correction.
                        for (int i = 0; i < n; ++i) x[i] += dxq[i];
                    } else {
                        aprec = std::sqrt(sumxa / dn);
                        // With ierr = 4 under iormon 3, the ordinary correction is added only if
                        // an order estimate exists.
                        if (alphaa > 0.0 && iormon == 3)
                            for (int i = 0; i < n; ++i) x[i] += dx[i];
                    }
                    if (mprmon >= 2) {
                        if (ierr == 0)
                            N1PRV2(dlevfn, std::sqrt(sumx / dn), fc, niter + 1, mprmon, lumon, qmixio, '*');
                        else if (iormon == 3)
                            N1PRV1(dlevfn, std::sqrt(sumxa / dn), fc, niter, newCount, mprmon, lumon, qmixio);
                    }
                    // ierr 5 means the run converged and order estimates exist, but the order
                    // never reached 1.2 after a full step.
                    if (iormon >= 2 && iconv <= 1 && alphae != 0.0 && alphak != 0.0) ierr = 5;
                } else {
                    aprec = std::sqrt(sumxa / dn);
                }
                if (mprmon >= 1)
                    log::monitor(
                        " Solution of nonlinear system of equations obtained within %3ld iteration steps\n"
                        " Achieved relative accuracy %10.3g\n",
                        (qordi || ierr == 4) ? niter : niter + 1, aprec);
            } else if (mprmon >= 1) {
                log::monitor(
                    " Solution of linear system of equations obtained by NLEQ1\n"
                    "No estimate available for the achieved relative accuracy\n");
            }
        }

        // 9.2 Error messages.
        if (ierr >= 1 && ierr <= 4)
            PrintErrorMessage(ierr, mprerr, static_cast<int>(nitmax), fc, qmstop != 0, static_cast<int>(iconv));
        if (ierr == 5) {
            // A residual that vanishes exactly needs no convergence-order evidence. Judged on F itself, as
            // the stored level is only maintained at monitor level 2 and above.
            double sumf = 0.0;
            for (int i = 0; i < n; ++i) sumf += f[i] * f[i];
            // For example, n = 4 with every f_i = 1e-17 gives 1e-17, which is below eps (about
            // 2.2e-16), so ierr becomes 0.
            if (std::sqrt(sumf / dn) < kEpmach) {
                ierr = 0;
            } else if (mprerr >= 1) {
                log::warning(
                    "Warning: No quadratic or superlinear convergence established yet\n"
                    "        your solution may perhaps may be less accurate as indicated by the standard "
                    "error estimate\n");
            }
        }
        if (ierr >= 80 && ierr <= 83) {
            // iwk[23] hands the raw failure code to the caller.
            iwk[23] = ifail;
            if (mprerr >= 1) {
                constexpr const char* kSource[] = {"linear solver N1FACT", "linear solver N1SOLV", "user function FCN",
                                                   "user function JAC"};
                log::Buffer out(log::Level::Error);
                // ierr - 80 selects the source text, in the order of codes 80 to 83.
                out.printf(" Error %ld signalled by %s\n", ifail, kSource[ierr - 80]);
                if ((ierr == 82 || ierr == 83) && niter <= 1)
                    out.append(" Try to find a better initial guess for the solution\n");
            }
        }

        // 9.3 Common exit.
        if (mprerr >= 3 && ierr != 0 && ierr != 4 && nonlin != 1) {
            log::error("    Achieved relative accuracy %10.3g \n", conva);
            aprec = conva;
        }
        // rtol returns the achieved accuracy, or -1 when there is no estimate.
        rtol = aprec;
        sumx = sumxa;
        if (mprsol >= 2 && niter != 0)
            N1SOUT(n, xa, qordi ? 3 : 2, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        else if (mprsol >= 1 && niter == 0)
            N1SOUT(n, xa, 1, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        if (!qordi) {
            // The final simplified correction counts as one more step, except after a drop in
            // convergence order.
            if (ierr != 4) ++niter;
            dlevf = dlevfn;
            if (mprsol >= 1) N1SOUT(n, x, ierr == 0 ? 3 : 4, iopt, rwk, lrwk, iwk, liwk, mprsol, lusol);
        }
        // The last internal scaling goes back to the caller (none exists when the first residual failed).
        if (qxwset)
            for (int i = 0; i < n; ++i) xscal[i] = xw[i];
    }
}

}  // namespace lowthrust::nleq1
