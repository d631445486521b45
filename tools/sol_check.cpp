// sol_check: read a stub's .sol file back with the AMPL library, as AMPL
// would, and report what it holds.
//
//   sol_check STUB
//
// Reads STUB.nl and STUB.sol.  Prints one line
//   "sol ok x=NX y=NY finite=0|1"
// and exits with 0 when the library reads the solution file, or prints
// "sol unreadable" and exits with 1 when it does not.  NX and NY are the
// numbers of primal and dual values the file returned (0 when the solve
// returned none); finite is 1 when every returned value is a finite number.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include "asl.h"
}

int main(int argc, char** argv) {
  if (argc != 2) {
    // Stderr is set up by ASL_alloc, which has not run yet.
    std::fputs("usage: sol_check STUB\n", stderr);
    return 2;
  }
  const std::string stub = argv[1];
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* nl = jac0dim_ASL(asl, argv[1], static_cast<ftnlen>(std::strlen(argv[1])));
  fg_read_ASL(asl, nl, 0);
  real *x = nullptr, *y = nullptr;
  const std::string sol = stub + ".sol";
  char* msg = fread_sol_ASL(asl, sol.c_str(), &x, &y);
  if (msg == nullptr) {
    printf("sol unreadable\n");
    return 1;
  }
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  bool finite = true;
  for (int j = 0; x != nullptr && j < n; ++j) finite = finite && std::isfinite(x[j]);
  for (int i = 0; y != nullptr && i < m; ++i) finite = finite && std::isfinite(y[i]);
  printf("sol ok x=%d y=%d finite=%d\n", x ? n : 0, y ? m : 0, finite ? 1 : 0);
  return 0;
}
