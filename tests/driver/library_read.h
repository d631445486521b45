// A stub and its solution file as the AMPL library reads them, for tests
// that check what the library (and so AMPL) gets back from a solve.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/tessarin_run.h"

extern "C" {
#include "asl.h"
}

namespace tess::testing {

// Start point and bounds of a stub as the library reads them, and the
// solution file read back by the library (x, y), with the same reader.
struct StubData {
  int n = 0, m = 0;
  std::vector<double> x0, lb, ub, x, y;
  std::string message;
  bool sol_read = false;
  double f_at_x = 0.0;  // the model's objective at the returned x
  bool f_ok = true;     // whether the library could evaluate it
};

inline StubData read_with_asl(const fs::path& nl, const fs::path& sol) {
  StubData d;
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* f = jac0dim_ASL(asl, nl.c_str(), static_cast<ftnlen>(nl.string().size()));
  d.n = asl->i.n_var_;
  d.m = asl->i.n_con_;
  d.x0.assign(static_cast<size_t>(d.n), 0.0);
  asl->i.X0_ = d.x0.data();
  fg_read_ASL(asl, f, 0);
  d.lb.resize(static_cast<size_t>(d.n));
  d.ub.resize(static_cast<size_t>(d.n));
  for (int j = 0; j < d.n; ++j) {
    d.lb[j] = asl->i.LUv_[asl->i.Uvx_ ? j : 2 * j];
    d.ub[j] = asl->i.Uvx_ ? asl->i.Uvx_[j] : asl->i.LUv_[2 * j + 1];
  }
  real *x = nullptr, *y = nullptr;
  char* msg = fread_sol_ASL(asl, sol.c_str(), &x, &y);
  if (msg != nullptr) {
    d.sol_read = true;
    d.message = msg;
    if (x) {
      d.x.assign(x, x + d.n);
      fint ne = 0;
      if (asl->i.n_obj_ > 0) d.f_at_x = (*asl->p.Objval)(asl, 0, x, &ne);
      d.f_ok = ne == 0;
    }
    if (y) d.y.assign(y, y + d.m);
  }
  // The message and both vectors come from the library's allocator.
  std::free(msg);
  std::free(x);
  std::free(y);
  ASL_free(&asl);
  cur_ASL = saved;
  return d;
}

// The same for stub (a stub name in dir) after a solve that wrote its
// solution file there.
inline StubData read_solved_stub(const ScratchDir& dir, const std::string& stub) {
  return read_with_asl(dir.path / (stub + ".nl"), dir.path / (stub + ".sol"));
}

}  // namespace tess::testing
