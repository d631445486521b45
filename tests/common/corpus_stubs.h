// Test helpers for parameterised runs over stubs: the stub names of a
// directory, test names made from them, and a stub loaded by the driver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"

// The two library names the release needs, declared as the library does:
// its header defines lower-case macros that would rewrite the solver's
// own headers included after it.
extern "C" {
typedef struct ASL ASL;
extern ASL* cur_ASL;
extern void ASL_free(ASL**);
}

namespace tess::testing {

// The stems of the .nl files in dir, sorted; a missing or empty directory
// gives the single name `none`, so the suite still instantiates and the
// test skips.
inline std::vector<std::string> stub_names(const std::filesystem::path& dir,
                                           const std::string& none) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".nl") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back(none);
  return names;
}

// A test name from a stub name: letters and digits kept, the rest '_';
// the empty placeholder becomes "none".
inline std::string stub_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param.empty() ? "none" : info.param;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// A stub read by the driver into pb with fresh driver state, as the solver
// entry receives it.  The library's record, which owns every array of pb,
// is released with the object.
class DriverStub {
 public:
  explicit DriverStub(const std::filesystem::path& nl) : path_(nl.string()) {
    drv = Driver{};
    char* argv[] = {prog_.data(), path_.data(), nullptr};
    ASL* before = cur_ASL;
    status_ = load_problem(argv, pb);
    if (cur_ASL != before) asl_ = cur_ASL;
    // Tests call the solver's scaled callbacks without its entry.
    modelc = model_callbacks();
  }
  ~DriverStub() {
    if (asl_ != nullptr) ASL_free(&asl_);
  }
  DriverStub(const DriverStub&) = delete;
  DriverStub& operator=(const DriverStub&) = delete;
  // load_problem's result: 0 when the stub was read.
  int status() const { return status_; }

  Problem pb;

 private:
  // The library may keep the argument strings: they live as long as pb.
  std::string prog_ = "tessarin", path_;
  int status_ = -1;
  ASL* asl_ = nullptr;
};

}  // namespace tess::testing
