// Tables of the complementarity set-up: conditions with their bounds,
// slack variables, added linear rows.
#include <cstdlib>

#include "common/records.h"
#include "mpec/mpec.h"

namespace tess {

namespace {

void heading(int nout, const char* text) { fmt(nout, "(A,A)", text); }

// The entries k = first .. end-1 of a column, six "index/value" per line.
void print_entries(int nout, int first, int end, Span1<const double> a, Span0<const int> la) {
  constexpr int per_line = 6;
  // An empty column (first == end) prints nothing. With first = 1 and end = 9, the passes start at
  // k0 = 1 and 7 and hand over 12 and then 4 items, two per entry.
  for (int k0 = first; k0 < end; k0 += per_line) {
    RecordItem items[2 * per_line] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int nitems = 0;
    for (int k = k0; k < end && k < k0 + per_line; ++k) {
      items[nitems++] = RecordItem(la(k));
      items[nitems++] = RecordItem(a(k));
    }
    fmt_items(nout, "(6(I5,'/',F4.1,2X))", items, nitems);
  }
}

}  // namespace

// The condition table prints its headings even for p = 0; the other two are left out when m or q
// is 0. All bounds shown are those of variables, looked up by variable number.
void printmpec(int /*n*/, int m, int p, int q, Span1<const int> lvar, Span1<const int> rvar,
               Span1<const int> cslack, Span1<const double> bl, Span1<const double> bu,
               Span1<const double> /*c*/, Span1<const double> a, Span0<const int> la,
               int nout) {
  heading(nout, "");
  heading(nout, "Complemenatrity conditions & bounds");
  heading(nout, "===================================");
  heading(nout, "");
  heading(nout, "var-1  lower    upper      var-2  lower    upper");
  heading(nout, "------------------------------------------------");
  for (int j = 1; j <= p; ++j) {
    // The sign tells which bound a side is measured from (negative: the upper one), so it is
    // dropped for indexing but kept in the printed number.
    const int l = std::abs(lvar(j)), r = std::abs(rvar(j));
    fmt(nout, "(2(I5,2G10.3,2X))", lvar(j), bl(l), bu(l), rvar(j), bl(r), bu(r));
  }
  if (m > 0) {
    heading(nout, "");
    heading(nout, "Slack variables & bounds");
    heading(nout, "========================");
    heading(nout, "");
    heading(nout, "constr slack  lower  upper");
    heading(nout, "--------------------------");
    for (int i = 1; i <= m; ++i) {
      // Constraints without a slack hold no positive index here and are skipped.
      const int u = cslack(i);
      if (u > 0) fmt(nout, "(2I5,2G10.3)", i, u, bl(u), bu(u));
    }
  }
  if (q > 0) {
    heading(nout, "");
    heading(nout, "Additional linear constraints");
    heading(nout, "=============================");
    heading(nout, "");
    heading(nout, "constr index/entry");
    heading(nout, "--------------------------");
    // Column pointers start behind la(0): row r's entries run from la(lp + r) to just before la(lp
    // + r + 1), so the pointer after row m+q must be set too.
    const int lp = la(0);
    for (int r = m + 1; r <= m + q; ++r) {
      fmt(nout, "(A,I5)", "additional constraint ", r);
      print_entries(nout, la(lp + r), la(lp + r + 1), a, la);
    }
  }
  heading(nout, "");
}

}  // namespace tess
