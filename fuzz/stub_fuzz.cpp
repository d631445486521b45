// stub_fuzz: one fuzzing execution, for AFL++: the bytes of one stub go
// through the driver as a real run would take them (the check, then, when
// it passes, the library's read and a solve) with limits that keep one
// execution short: five SQP iterations, a null space of at most 20, small
// workspaces.  AFL++ runs every input in a fresh process, which the driver
// needs: the library ends the process with exit() on a stub it refuses, and
// the driver's state lives for one run.
//
//   stub_fuzz FILE.nl
#include <cstdio>

#include "driver/driver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: stub_fuzz FILE.nl\n", stderr);
    return 2;
  }
  char prog[] = "stub_fuzz", maxiter[] = "maxiter=5", kmax[] = "kmax=20", mxws[] = "mxws=200000",
       mxlws[] = "mxlws=200000";
  char* args[] = {prog, argv[1], maxiter, kmax, mxws, mxlws, nullptr};
  return tess::MAIN__(6, args);
}
