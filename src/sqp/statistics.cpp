// The final statistics block and the four-digit numbers of per-iteration
// file names.
#include <string_view>

#include "common/records.h"
#include "sqp/sqp.h"

namespace tess {

// print_stats: the block of list records on channel nout; the hJ/hJtag
// split of the violation only for an unbounded solve (ifail = 1).
void print_stats(int nout, int ifail, double f, double rho, CIntView istat, CRealView rstat,
                 double cputime, int mxws, int mxlws) {
  list(nout);
  list(nout, "Final statistics for problem ", std::string_view(cpname.name, 10));
  list(nout, "---------------------------------------");
  list(nout, " Ifail for this solve................", ifail);
  list(nout, " Number of iterations................", istat(2));
  list(nout, " ... of which iterations in inf NLP..", istat(3));
  list(nout, " Number of SOC steps.................", istat(11));
  list(nout, " Number of QP problems solved........", istat(8) + istat(9));
  list(nout, " ... of which mode <= 2..............", istat(8));
  list(nout, " ... of which mode >= 4..............", istat(9));
  list(nout, " Number of QPs crashes...............", istat(14));
  list(nout, " Total number of QP pivots...........", istat(10));
  list(nout, " Number of function evaluations......", istat(4));
  list(nout, " Number of constraint evaluations....", istat(5));
  list(nout, " Number of gradient evaluations......", istat(6));
  list(nout, " Number of Hessian evaluations.......", istat(7));
  list(nout, " Dimension of null space.............", istat(1));
  list(nout, " max. size of phase II filter........", istat(12));
  list(nout, " max. size of phase I  filter........", istat(13));
  list(nout, " Final value f(x*)...................", f);
  list(nout, " Final value || c(x*) ||.............", rstat(5));
  if (ifail == 1) {
    list(nout, " ... of which hJ (if ifail=1)........", rstat(6));
    list(nout, " ... of which hJtag (if ifail=1).....", rstat(7));
  }
  list(nout, " Final trust region radius...........", rho);
  list(nout, " Norm of KKT residual................", rstat(1));
  list(nout, " max( |lam_i| * || a_i ||)...........", rstat(2));
  list(nout, " Largest modulus multiplier..........", rstat(3));
  list(nout, " Norm of step........................", rstat(4));
  list(nout, " Real workspace length (mxws)........", mxws);
  list(nout, " Integer workspace length (mxlws)....", mxlws);
  list(nout, " CPU time for solve [seconds]........", cputime);
}

// int2char: thousands, hundreds, tens, units of n by truncating division;
// a digit outside 0..9 leaves its position blank.
std::array<char, 4> int2char(int n) {
  const int digit[4] = {n / 1000, (n % 1000) / 100, (n % 100) / 10, n % 10};
  std::array<char, 4> out = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4; ++i)
    if (digit[i] >= 0 && digit[i] <= 9) out[i] = static_cast<char>('0' + digit[i]);
  return out;
}

}  // namespace tess
