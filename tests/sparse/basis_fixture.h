// Random sparse QP bases for the factorization tests: a column store with a
// few nonzeros per column, the factorization's workspaces, dense copies of
// the basis and checks of solves and weights against them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess::testing {

// Sets the weight floor emin and the default refactorization controls for
// one test, and puts both back when the test ends, on every return.
struct Tolerances {
  Epsc saved = epsc;
  Refactorc saved_r = refactorc;
  explicit Tolerances(double emin) {
    epsc.emin = emin;
    refactorc = Refactorc{};
  }
  ~Tolerances() {
    epsc = saved;
    refactorc = saved_r;
  }
  Tolerances(const Tolerances&) = delete;
  Tolerances& operator=(const Tolerances&) = delete;
};

struct BasisProblem {
  int n, m, nm;
  std::vector<double> a;
  std::vector<int> la;
  std::vector<double> ws, e;
  std::vector<int> lws, ls;
  std::mt19937 gen;

  // m general columns with per_col nonzeros in distinct random rows, values
  // of modulus 0.5..1.5 with random signs; column 0 is dense zeros.
  BasisProblem(int n_, int m_, int per_col, unsigned seed, int prof_extra = -1)
      : n(n_), m(m_), nm(n_ + m_), gen(seed) {
    std::uniform_int_distribution<int> row(1, n);
    std::uniform_real_distribution<double> mag(0.5, 1.5);
    std::vector<std::vector<std::pair<int, double>>> cols(m + 1);
    for (int i = 1; i <= n; ++i) cols[0].push_back({i, 0.0});
    for (int j = 1; j <= m; ++j) {
      const int k = std::min(per_col, n);
      std::vector<int> rows;
      while (static_cast<int>(rows.size()) < k) {
        const int r = row(gen);
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
      }
      for (int r : rows) cols[j].push_back({r, (gen() % 2 ? 1.0 : -1.0) * mag(gen)});
    }
    build(cols);
    set_workspace(prof_extra < 0 ? 40 * n + 1000 : prof_extra);
  }

  // A store from explicit columns 1..m (column 0 dense zeros).
  BasisProblem(int n_, const std::vector<std::vector<std::pair<int, double>>>& general,
               int prof_extra = -1)
      : n(n_), m(static_cast<int>(general.size())), nm(n_ + m), gen(1u) {
    std::vector<std::vector<std::pair<int, double>>> cols(m + 1);
    for (int i = 1; i <= n; ++i) cols[0].push_back({i, 0.0});
    for (int j = 1; j <= m; ++j) cols[j] = general[j - 1];
    build(cols);
    set_workspace(prof_extra < 0 ? 40 * n + 1000 : prof_extra);
  }

  void build(const std::vector<std::vector<std::pair<int, double>>>& cols) {
    int nnz = 0;
    for (auto& c : cols) nnz += static_cast<int>(c.size());
    a.assign(nnz, 0.0);
    la.assign(nnz + m + 3, 0);
    la[0] = nnz + 1;
    int k = 1;
    for (int j = 0; j <= m; ++j) {
      la[la[0] + j] = k;
      for (auto& [r, v] : cols[j]) {
        a[k - 1] = v;
        la[k] = r;
        ++k;
      }
    }
    la[la[0] + m + 1] = k;
  }

  void set_workspace(int mxprof) {
    wsc = Wsc{};
    wsc.mxws = 5 * n + mxprof;
    wsc.mxlws = 8 * n + nm;
    ws.assign(wsc.mxws, 0.0);
    lws.assign(wsc.mxlws, 0);
    e.assign(nm, 0.0);
    ls.assign(nm, 0);
    for (int i = 1; i <= nm; ++i) ls[i - 1] = i;
  }

  CRealView av() const { return CRealView(a.data(), static_cast<int>(a.size())); }
  LaView lav() const { return LaView(la.data(), static_cast<int>(la.size())); }
  RealView wsv() { return RealView(ws.data(), static_cast<int>(ws.size())); }
  IntView lwsv() { return IntView(lws.data(), static_cast<int>(lws.size())); }
  RealView ev() { return RealView(e.data(), nm); }
  IntView lsv() { return IntView(ls.data(), nm); }

  // y := y + s * (column of constraint c), y dense by variable.
  void add_column(int c, double s, std::vector<double>& y) const {
    if (c <= n) {
      y[c - 1] += s;
      return;
    }
    for (int k = la[la[0] + c - n]; k < la[la[0] + c - n + 1]; ++k) y[la[k] - 1] += s * a[k - 1];
  }
  // (column of constraint c)' x.
  double dot_column(int c, const std::vector<double>& x) const {
    if (c <= n) return x[c - 1];
    double s = 0;
    for (int k = la[la[0] + c - n]; k < la[la[0] + c - n + 1]; ++k) s += a[k - 1] * x[la[k] - 1];
    return s;
  }

  int start(int mode, int nk) {
    int ifail = 0;
    start_up(n, nm, nm, av(), lav(), nk, ev(), lsv(), wsv(), lwsv(), mode, ifail);
    last_mode = mode;
    return ifail;
  }
  int last_mode = -1;

  // Basis members ls(1..n) as constraint numbers.
  std::vector<int> members() const {
    std::vector<int> b(n);
    for (int j = 0; j < n; ++j) b[j] = std::abs(ls[j]);
    return b;
  }

  // inv(B) a_q by constraint (members only), through fbsub.
  std::vector<double> solve_column(int q, int save) {
    std::vector<double> x(nm, 0.0);
    fbsub(n, 1, n, av(), lav(), q, CRealView(), RealView(x.data(), nm), lsv(), wsv(), lwsv(),
          save);
    return x;
  }

  // Relative residual of B t = b for a random b through fbsub (q = 0).
  double solve_residual() {
    std::normal_distribution<double> nd;
    std::vector<double> b(n), x(nm, 0.0);
    for (auto& v : b) v = nd(gen);
    fbsub(n, 1, n, av(), lav(), 0, CRealView(b.data(), n), RealView(x.data(), nm), lsv(), wsv(),
          lwsv(), 0);
    std::vector<double> r = b;
    double tn = 0, bn = 0, rn = 0;
    for (int c : members()) {
      add_column(c, -x[c - 1], r);
      tn = std::max(tn, std::fabs(x[c - 1]));
    }
    for (int i = 0; i < n; ++i) {
      bn = std::max(bn, std::fabs(b[i]));
      rn = std::max(rn, std::fabs(r[i]));
    }
    return rn / (bn + 1.5 * 5 * tn);
  }

  // Relative residual of B' x = b for a random b given by constraint
  // through tfbsub (p = 0): a_c' x = b(c) over the members c.  Its own
  // generator leaves the sequence of gen to the tests.
  double transposed_solve_residual() {
    std::mt19937 own(12345u);
    std::normal_distribution<double> nd;
    std::vector<double> b(nm), x(n, 0.0);
    for (auto& v : b) v = nd(own);
    double enorm = 0.0;
    tfbsub(n, av(), lav(), 0, CRealView(b.data(), nm), RealView(x.data(), n), wsv(), lwsv(), enorm,
           0);
    double xn = 0, bn = 0, rn = 0;
    for (double v : x) xn = std::max(xn, std::fabs(v));
    for (int c : members()) {
      bn = std::max(bn, std::fabs(b[c - 1]));
      rn = std::max(rn, std::fabs(dot_column(c, x) - b[c - 1]));
    }
    return rn / (bn + 1.5 * 5 * xn);
  }

  // Row of inv(B) of member p through tfbsub (by variable), its norm, and the
  // worst relative residual of B' x = e_p over the members.
  double transposed_residual(int p, double& enorm, std::vector<double>& x) {
    x.assign(n, 0.0);
    enorm = -1;
    tfbsub(n, av(), lav(), p, CRealView(), RealView(x.data(), n), wsv(), lwsv(), enorm, 1);
    double xn = 0, worst = 0;
    for (double v : x) xn = std::max(xn, std::fabs(v));
    for (int c : members())
      worst = std::max(worst, std::fabs(dot_column(c, x) - (c == p ? 1.0 : 0.0)));
    return worst / (1.0 + 1.5 * 5 * xn);
  }

  // Checks solves, transposed solves and the weights of a sample of members
  // (all of them when sample <= 0): residuals below 1e-10, e(c) equal to the
  // norm of the row of inv(B) within wtol relative and never below emin, and
  // e = 0 outside the basis.
  double wtol = 1e-8;
  // The solves pass over rows whose profile meets no nonzero, which is
  // right only while every profile lies in its block and each block ends
  // where no later profile reaches back into it.
  void check_blocks() {
    if (factorc.lu != 0) return;
    const FactorArrays f = factor_arrays(wsv(), lwsv());
    const int nunit = factorc.nunit;
    int bstart = nunit + 1, reach = n + 1;
    for (int i = n; i > nunit; --i) reach = std::min(reach, i - f.plen(f.lr(i)));
    ASSERT_GE(reach, nunit + 1) << "a profile reaches a unit position";
    for (int i = nunit + 1; i <= n; ++i) {
      if (i > nunit + 1 && f.lblk(i - 1) == i - 1) bstart = i;
      ASSERT_GE(f.lblk(i), i);
      ASSERT_LE(f.lblk(i), n);
      ASSERT_GE(i - f.plen(f.lr(i)), bstart) << "the profile at " << i << " leaves its block";
    }
  }

  void check_basis(int sample, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_LT(solve_residual(), 1e-10);
    ASSERT_LT(transposed_solve_residual(), 1e-10);
    check_blocks();
    std::vector<int> b = members();
    std::vector<char> in(nm + 1, 0);
    for (int c : b) in[c] = 1;
    for (int c = 1; c <= nm; ++c) {
      if (in[c]) continue;
      ASSERT_EQ(e[c - 1], 0.0) << "constraint " << c << " outside the basis has a weight";
    }
    std::shuffle(b.begin(), b.end(), gen);
    if (sample > 0 && sample < n) b.resize(sample);
    for (int p : b) {
      double enorm;
      std::vector<double> x;
      ASSERT_LT(transposed_residual(p, enorm, x), 1e-10) << "member " << p;
      double exact = 0;
      for (double v : x) exact += v * v;
      exact = std::sqrt(exact);
      ASSERT_NEAR(enorm, exact, 1e-12 * (1 + exact));
      ASSERT_GE(e[p - 1], epsc.emin);
      ASSERT_NEAR(e[p - 1], std::max(exact, epsc.emin), wtol * std::max(exact, epsc.emin))
          << "member " << p;
    }
  }
};


// Asks for the profile form of the factors (false) or the sparse LU form
// (true) for the lifetime of the object, and puts the factorization's
// state back afterwards.
struct FactorForm {
  Factorc saved = factorc;
  explicit FactorForm(bool lu) { factorc.lu_wanted = lu ? 1 : 0; }
  ~FactorForm() { factorc = saved; }
  FactorForm(const FactorForm&) = delete;
  FactorForm& operator=(const FactorForm&) = delete;
};

// A test run in each form.
class FactorForms : public ::testing::TestWithParam<bool> {
 private:
  FactorForm form_{GetParam()};
};

inline std::string form_name(bool lu) { return lu ? "SparseLU" : "Profile"; }
inline std::string form_test_name(const ::testing::TestParamInfo<bool>& info) {
  return form_name(info.param);
}

// Asks for nb members: about a third bounds and the rest general columns.
inline int request(BasisProblem& P, int nb) {
  std::vector<int> bounds(P.n), gens(P.m);
  for (int i = 0; i < P.n; ++i) bounds[i] = i + 1;
  for (int j = 0; j < P.m; ++j) gens[j] = P.n + j + 1;
  std::shuffle(bounds.begin(), bounds.end(), P.gen);
  std::shuffle(gens.begin(), gens.end(), P.gen);
  int k = 0;
  for (int i = 0; i < nb / 3; ++i) P.ls[k++] = (i % 2 ? -1 : 1) * bounds[i];
  for (int j = 0; k < nb && j < P.m; ++j) P.ls[k++] = gens[j];
  // The others follow, so that ls stays a permutation.
  std::set<int> used;
  for (int j = 0; j < k; ++j) used.insert(std::abs(P.ls[j]));
  int t = k;
  for (int c = 1; c <= P.nm; ++c)
    if (!used.count(c)) P.ls[t++] = c;
  return k;
}

// Exchanges member p for constraint q, in the factors and in P.ls; returns
// pivot's ifail.
inline int exchange(BasisProblem& P, int p, int q) {
  int ifail = -1, npiv = 0;
  pivot(p, q, P.n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
  for (int& c : P.ls) {
    if (std::abs(c) == p) {
      c = q;
    } else if (std::abs(c) == q) {
      c = p;
    }
  }
  return ifail;
}

// Exchanges chosen at random among the four kinds (bound or general leaving,
// bound or general entering); the leaving member is one with a pivot element
// of at least a tenth of the largest.  Returns the kinds made.
inline std::set<int> pivot_sequence(BasisProblem& P, int count, int check_every, int& refacts) {
  std::set<int> kinds;
  refacts = 0;
  std::uniform_int_distribution<int> pick_in(1, P.n), pick_out(P.n + 1, P.nm);
  int npiv = 0;
  for (int it = 0; it < count; ++it) {
    const bool want_bound = P.gen() % 2;
    int jq = 0;
    for (int tries = 0; tries < 50 && jq == 0; ++tries) {
      const int j = pick_out(P.gen);
      if ((std::abs(P.ls[j - 1]) <= P.n) == want_bound) jq = j;
    }
    if (jq == 0) jq = pick_out(P.gen);
    const int q = std::abs(P.ls[jq - 1]);
    std::vector<double> w = P.solve_column(q, 1);
    double wmax = 0;
    for (int j = 1; j <= P.n; ++j) wmax = std::max(wmax, std::fabs(w[std::abs(P.ls[j - 1]) - 1]));
    if (wmax < 1e-6) continue;
    std::vector<int> cand;
    for (int j = 1; j <= P.n; ++j)
      if (std::fabs(w[std::abs(P.ls[j - 1]) - 1]) >= 0.1 * wmax) cand.push_back(j);
    const int jp = cand[P.gen() % cand.size()];
    const int p = std::abs(P.ls[jp - 1]);
    const int mc_before = refactorc.mc, nunit_before = factorc.nunit;
    int ifail = -1;
    pivot(p, q, P.n, P.nm, P.av(), P.lav(), P.ev(), P.wsv(), P.lwsv(), ifail, npiv);
    EXPECT_EQ(ifail, 0) << "pivot " << it << " p=" << p << " q=" << q;
    if (ifail != 0) return kinds;
    // After mxmc updates the count starts again: the profile form factorizes
    // afresh there, the sparse LU form goes on with its updates (and
    // factorizes afresh whenever they outgrow its factors).
    if (mc_before == refactorc.mxmc || (factorc.lu != 0 && refactorc.mc == 0)) {
      EXPECT_EQ(refactorc.mc, 0);
      ++refacts;
    } else {
      EXPECT_EQ(refactorc.mc, mc_before + 1);
    }
    kinds.insert((p > P.n) * 2 + (q > P.n));
    // A bound for a bound or a column for a column keeps nunit; a column
    // leaving for a bound adds a unit column, the reverse removes one.
    EXPECT_EQ(factorc.nunit - nunit_before, (p > P.n) - (q > P.n));
    std::swap(P.ls[jp - 1], P.ls[jq - 1]);
    if ((it + 1) % check_every == 0) {
      P.check_basis(8, "during the pivot sequence");
      if (::testing::Test::HasFatalFailure()) return kinds;
    }
  }
  return kinds;
}

}  // namespace tess::testing

namespace tess::testing {

// Routes the factorization's messages (channel noutc.nout) to a file for
// the lifetime of the object; text() returns what was written.
class CaptureMessages {
 public:
  CaptureMessages() : saved_(noutc.nout) {
    path_ = std::string(TESSARIN_BINARY_DIR) + "/sparse_messages_" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt";
    attach(kUnit, path_.c_str());
    noutc.nout = kUnit;
  }
  ~CaptureMessages() {
    detach(kUnit);
    noutc.nout = saved_;
    std::remove(path_.c_str());
  }
  std::string text() {
    flush_channels();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static constexpr int kUnit = 47;
  int saved_;
  std::string path_;
};

}  // namespace tess::testing
