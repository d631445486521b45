// Running the built qpcheck tool on a stub and reading its result line.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tess::testing {

struct QpcheckOutcome {
  int result = -1, k = 0, pivots = 0;
  double f = 0.0, kkt = 0.0;
  bool sanitizer = false;  // a sanitizer report in the output
  bool crash = false;      // qpsolve re-solved a crashed QP (its log, iprint >= 1)
};

// Runs qpcheck on the stub file nl with the given arguments; result -1 when
// no result line came back.  Standard error is read too, for sanitizer
// reports.  With log given, every line of the output is kept there.
inline QpcheckOutcome run_qpcheck(const std::string& nl, const std::string& args,
                                  std::vector<std::string>* log = nullptr) {
  const std::string cmd = std::string(TESSARIN_BINARY_DIR) + "/qpcheck " + nl + " " + args + " 2>&1";
  QpcheckOutcome o;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return o;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    if (log != nullptr) log->push_back(line);
    std::sscanf(line, "result=%d k=%d pivots=%d f=%lf kkt=%lf", &o.result, &o.k, &o.pivots, &o.f,
                &o.kkt);
    if (std::strstr(line, "Sanitizer") || std::strstr(line, "runtime error")) o.sanitizer = true;
    if (std::strstr(line, "QP crash")) o.crash = true;
  }
  pclose(p);
  return o;
}

}  // namespace tess::testing
