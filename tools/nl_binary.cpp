// nl_binary: the binary form of a stub, written by the AMPL library's own
// writer (the form AMPL writes by default).
//
//   nl_binary STUB OUT
//
// Reads STUB.nl and writes OUT.nl, the same problem in binary.  Exits with 0
// when written, 1 when the library cannot write it, 2 on a usage error.
#include <cstdio>
#include <cstring>

extern "C" {
#include "asl.h"
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: nl_binary STUB OUT\n", stderr);
    return 2;
  }
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* nl = jac0dim_ASL(asl, argv[1], static_cast<ftnlen>(std::strlen(argv[1])));
  // The complement table and the suffixes (scale factors among them) are
  // kept for the writer; without the table the pairs would be lost.
  asl->i.cvar_ = static_cast<int*>(M1zapalloc_ASL(&asl->i, sizeof(int) * (asl->i.n_con_ + 1)));
  fg_wread_ASL(asl, nl, ASL_keep_all_suffixes);
  const int err = fg_write_ASL(asl, argv[2], nullptr, ASL_write_binary);
  if (err != 0) Fprintf(Stderr, "nl_binary: the library's writer failed (%d)\n", err);
  return err == 0 ? 0 : 1;
}
