// Options sized per stub for corpus_run.  The runner passes the same
// options to every stub; two values are resolved for each stub first:
//   KEY=n       the stub's own number of variables (kmax=n, maxiter=n, ...);
//   mxws=auto,  the workspace lengths that the solver needs for the kmax of
//   mxlws=auto  the same list (after its n is resolved), or for the default
//               kmax cut to n when the list sets none.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace corpus {

// Splits "key=value"; false when there is no '='.
inline bool split_option(const std::string& opt, std::string& key, std::string& value) {
  const size_t eq = opt.find('=');
  if (eq == std::string::npos) return false;
  key = opt.substr(0, eq);
  value = opt.substr(eq + 1);
  return true;
}

// The options of given with the values above resolved for a stub of n
// variables and m constraints; every other option is passed as it stands.
inline std::vector<std::string> stub_options(const std::vector<std::string>& given, long n,
                                             long m) {
  std::vector<std::string> out;
  std::string key, value;
  long kmax = std::min<long>(tess::Driver{}.kmax, n);
  for (const std::string& opt : given) {
    if (split_option(opt, key, value) && value == "n") {
      out.push_back(key + "=" + std::to_string(n));
      if (key == "kmax") kmax = n;
    } else {
      out.push_back(opt);
      if (split_option(opt, key, value) && key == "kmax")
        kmax = std::min(std::strtol(value.c_str(), nullptr, 10), n);
    }
  }
  long mxws = 0, mxlws = 0;
  tess::sized_workspace(static_cast<int>(n), static_cast<int>(m), static_cast<int>(kmax), mxws,
                        mxlws);
  for (std::string& opt : out) {
    if (!split_option(opt, key, value) || value != "auto") continue;
    if (key == "mxws") opt = key + "=" + std::to_string(mxws);
    if (key == "mxlws") opt = key + "=" + std::to_string(mxlws);
  }
  return out;
}

}  // namespace corpus
