#pragma once
// Printed output of an NLEQ1 run that the iteration produces: the messages of the errors 1 to 4, the
// iteration monitor lines, the solution listing and the statistics.

namespace lowthrust::nleq1 {

// Messages of the errors 1 to 4 (printed when mprerr > 0); monotonicityFlag and iconv choose the
// warnings of error 4.
void PrintErrorMessage(int ierr, int mprerr, int nitmax, double fc, bool monotonicityFlag, int iconv);
// Solution listing of x in the format iopt[46] (0 plain, 1 data block, else nothing): mode 1 initial,
// 2 intermediate, 3 solution, 4 final iterate. Normf and Normx come from rwk[19] and rwk[18], the
// iteration number from iwk[1].
void N1SOUT(int n, const double* x, int mode, const long* iopt, const double* rwk, int lrwk, const long* iwk, int liwk,
            int mprint, int luout);
// Iteration monitor line of an accepted Jacobian step (N1PRV1) and of a trial iterate marked by cmark
// (N1PRV2); with qmixio each line comes framed by its own header.
void N1PRV1(double dlevf, double dlevx, double fc, long niter, long newCount, int mprmon, int lumon, bool qmixio);
void N1PRV2(double dlevf, double dlevx, double fc, long niter, int mprmon, int lumon, bool qmixio, char cmark);
// The statistics block: iterations, corrector steps, rejected rank-1 steps, Jacobian and residual
// evaluations from their workspace positions.
void printStatistics(const long* iwk);

}  // namespace lowthrust::nleq1
