// Test helper: what the solver writes on a numbered channel.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/records.h"

namespace tess {

// Runs body with channel `unit` attached to a scratch file of its own (test
// processes run in parallel, so the name is unique) and returns the text
// written there.
template <class F>
std::string capture_channel(int unit, F body) {
  std::string path = ::testing::TempDir() + "/tessarin_channel_XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "<cannot create scratch file>";
  close(fd);
  if (!attach(unit, path.c_str())) return "<cannot attach>";
  body();
  detach(unit);
  std::string text;
  if (std::FILE* fp = std::fopen(path.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, fp)) text += buf;
    std::fclose(fp);
  }
  std::remove(path.c_str());
  return text;
}

}  // namespace tess
