// The null-space routines on the constraint Jacobians of real problems at
// their starting points: bases of active constraint normals and bounds are
// factorized, constraints are freed and made active again, and the factor
// of the reduced Hessian is checked against Z'GZ formed densely.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qp/qp.h"
#include "qp/vorn_basis.h"

extern "C" {
#include "asl.h"
}

namespace tess {
namespace {

using testing::ColumnStore;
using testing::Dense;
using testing::VornBasis;

const std::string corpus = TESSARIN_SOURCE_DIR "/../shared/corpus";

// The constraint Jacobian of a stub at its starting point, one row per
// constraint; false when the stub cannot be read or evaluated there.
bool jacobian_at_start(const std::string& stub, int& nvar, Dense& rows) {
  ASL* asl = ASL_alloc(ASL_read_fg);
  std::vector<char> name(stub.begin(), stub.end());
  name.push_back('\0');
  FILE* nl = jac0dim(name.data(), static_cast<fint>(stub.size()));
  if (nl == nullptr) {
    ASL_free(&asl);
    return false;
  }
  want_xpi0 = 1;
  fg_read(nl, 0);
  nvar = n_var;
  const int ncon = n_con;
  std::vector<real> x0(nvar, 0.0), J(nzc > 0 ? nzc : 1, 0.0);
  if (X0 != nullptr)
    for (int i = 0; i < nvar; ++i) x0[i] = X0[i];
  fint ne = 0;
  if (ncon > 0) jacval(x0.data(), J.data(), &ne);
  rows.assign(ncon, std::vector<double>(nvar, 0.0));
  for (int i = 0; i < ncon && ne == 0; ++i)
    for (cgrad* cg = Cgrad[i]; cg != nullptr; cg = cg->next) rows[i][cg->varno] = J[cg->goff];
  ASL_free(&asl);
  if (ne != 0) return false;
  for (const auto& row : rows)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

// Adds candidate to the basis rows when it is clearly independent of them
// (its part orthogonal to their span keeps a thousandth of its length), so
// that the dense references stay well conditioned.
bool independent(Dense& ortho, std::vector<double> c) {
  double len0 = 0.0;
  for (double x : c) len0 += x * x;
  if (len0 == 0.0) return false;
  for (const auto& q : ortho) {
    const double d = VornBasis::dot(q, c);
    for (size_t i = 0; i < c.size(); ++i) c[i] -= d * q[i];
  }
  const double len = std::sqrt(VornBasis::dot(c, c));
  if (len < 1e-3 * std::sqrt(len0)) return false;
  for (double& x : c) x /= len;
  ortho.push_back(c);
  return true;
}

struct Stub {
  std::string name;
  int n, m;
};

std::vector<Stub> small_nlps() {
  std::vector<Stub> out;
  std::ifstream in(corpus + "/reference.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string kind, name;
    int n = 0, m = 0;
    if (!(f >> kind >> name >> n >> m) || kind != "nlp") continue;
    if (n >= 3 && n <= 40 && m >= 1 && m <= 60) out.push_back({name, n, m});
  }
  return out;
}

TEST(NullSpaceCorpus, FreeingAndAddingConstraintsOnRealJacobians) {
  const std::vector<Stub> stubs = small_nlps();
  if (stubs.empty()) GTEST_SKIP() << "no corpus at " << corpus;
  int checked = 0;
  for (const Stub& st : stubs) {
    int n = 0;
    Dense rows;
    if (!jacobian_at_start(corpus + "/nlp/" + st.name + ".nl", n, rows)) continue;
    const int m = static_cast<int>(rows.size());
    std::vector<std::vector<double>> cols(1, std::vector<double>(n, 0.0));
    for (const auto& r : rows) cols.push_back(r);
    // A definite tridiagonal Hessian.
    std::vector<double> G(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      G[i * n + i] = 2.0;
      if (i + 1 < n) G[i * n + i + 1] = G[(i + 1) * n + i] = -0.5;
    }
    VornBasis b(ColumnStore(n, cols), G, std::min(n, 8));
    // Independent constraint normals first, bounds to complete the basis.
    Dense ortho;
    std::vector<int> act, outside;
    for (int j = 1; j <= m && static_cast<int>(act.size()) < n - 1; ++j)
      (independent(ortho, rows[j - 1]) ? act : outside).push_back(n + j);
    const int ngen = static_cast<int>(act.size());
    for (int i = 1; i <= n && static_cast<int>(act.size()) < n; ++i) {
      std::vector<double> e(n, 0.0);
      e[i - 1] = 1.0;
      if (independent(ortho, e)) act.push_back(i);
    }
    ASSERT_EQ(static_cast<int>(act.size()), n) << st.name;
    SCOPED_TRACE(st.name);
    b.factorize(act, {});
    // Refinement restores a perturbed vertex direction of a general member.
    if (ngen >= 1) {
      const int p = act[0];
      const std::vector<double> exact = b.row_of_inverse(p);
      double scale = 0.0;
      for (double x : exact) scale = std::max(scale, std::fabs(x));
      for (int i = 1; i <= n; ++i) b.s(i) = exact[i - 1] + 1e-7 * scale * ((i * 3) % 7 - 3);
      testing::RVec t(n);
      refine_s(p, n, n, b.A.av(), b.A.lav(), b.ls, b.s, t, b.wsF, b.lwsF);
      for (int i = 1; i <= n; ++i) EXPECT_NEAR(b.s(i), exact[i - 1], 1e-11 * scale) << "refine_s";
    }
    double gamma = 0.0;
    // Free a general constraint, a bound and another general constraint.
    std::vector<int> to_free;
    if (ngen >= 1) to_free.push_back(act[0]);
    if (ngen < n) to_free.push_back(act[ngen]);
    if (ngen >= 2) to_free.push_back(act[1]);
    for (int p : to_free) {
      if (b.k >= b.kmax) break;
      b.free_member(p, gamma, 1e-9);
      if (::testing::Test::HasFailure()) return;
    }
    // A vertical step from a perturbed point puts the active general
    // constraints back onto their bounds and moves neither the active nor
    // the free variables.
    {
      testing::RVec xs(n), x(n), bl(b.nm, -1e20), bu(b.nm, 1e20), r(b.nm), y(n);
      for (int i = 1; i <= n; ++i) {
        xs(i) = 0.5 + 0.1 * i;
        x(i) = xs(i) + 1e-3 * ((i * 7) % 5 - 2);
      }
      for (int c : b.active)
        if (c > n) bl(c) = bu(c) = b.A.value(c, xs);
      double vstep = 0.0;
      const testing::RVec x0 = x;
      warm_start(n, b.nm, n - b.k, b.A.av(), b.A.lav(), x, bl, bu, r, b.ls, b.V, b.wsF, b.lwsF,
                 y, vstep);
      for (int c : b.active) {
        if (c > n) {
          double scale = 1.0;
          for (int i = 1; i <= n; ++i) scale += std::fabs(b.A.normal(c, i) * x(i));
          EXPECT_NEAR(b.A.value(c, x), bl(c), 1e-10 * scale) << "constraint " << c;
        } else {
          EXPECT_EQ(x(c), x0(c));
        }
      }
      for (int c : b.free) EXPECT_NEAR(x(c), x0(c), 1e-12 * std::max(1.0, vstep));
      b.relabel();  // warm_start re-refers the active bounds; keep ls as laid out
    }
    // A constraint outside the basis enters, then a free variable reaches
    // its bound.
    for (int q : outside)
      if (b.k > 1 && b.enter(q, gamma, 1e-9)) break;
    if (b.k > 0) {
      const int q = b.V(b.k);
      int pos = 0;
      qinv(q, pos, b.k, b.v, b.V);
      ASSERT_EQ(pos, b.k);
      reduce(b.k, b.kmax, 0, pos, b.R, b.rg, b.V, b.u, b.v, b.z, gamma, 0);
      b.free.pop_back();
      b.active.push_back(q);
      b.relabel();
      b.expect_factor(gamma, 1e-7, "reduce");
    }
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace tess
