// Relaxation of the linearized complementarity rows in the QP subproblem.
#include <algorithm>
#include <cmath>

#include "mpec/mpec.h"

namespace tess {

// relaxmpec: n, m are the NLP's dimensions; the complementarity rows are the
// last rows.  Widening qu by delta*min(c, 1)^(kappa+1) lets the linearization
// of a row that is not yet satisfied stay feasible; delta = 0 leaves qu as
// it is.  Forms 3, 4, 5, 9, 10 are not relaxed.
void relaxmpec(int compl_frm, int n, int m, int ncompl, double compl_del, double compl_kap,
               Span1<double> /*ql*/, Span1<double> qu, Span1<const double> c) {
  switch (compl_frm) {
    case 2:
    case 6:
    case 7:
    case 8:
      for (int k = m - ncompl + 1; k <= m; ++k) {
        qu(n + k) += compl_del * std::pow(std::min(std::max(c(k), 0.0), 1.0), compl_kap + 1.0);
      }
      return;
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
      return;
    default:
      if (ncompl > 0) qu(n + m) += compl_del * std::pow(std::min(c(m), 1.0), compl_kap + 1.0);
      return;
  }
}

void relax_complementarity_rows(int n, int m, Span1<double> ql, Span1<double> qu,
                                Span1<const double> c) {
  relaxmpec(cmpec.compl_frm, n, m, cmpec.ncompl, cmpec.compl_del, cmpec.compl_kap, ql, qu, c);
}

}  // namespace tess
