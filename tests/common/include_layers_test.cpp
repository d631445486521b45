// The code is a stack of layers, driver over mpec over sqp over qp over
// sparse over common: a file may include the headers of its own layer and of
// those below it, never of one above.  The check reads every file under
// src/ and names each include that points up the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace tess {
namespace {

namespace fs = std::filesystem;

// Lowest first.
constexpr std::array<const char*, 6> layers = {"common", "sparse", "qp", "sqp", "mpec", "driver"};

// Position of a layer in the stack, -1 for a directory that is not one.
int layer_of(const std::string& dir) {
  const auto it = std::find(layers.begin(), layers.end(), dir);
  return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

// One line per offence, "file: #include ..." (the file relative to root):
// an include of a layer above the file's own, or a file in a directory of
// root that is no layer (a new directory must take its place in the stack).
std::vector<std::string> upward_includes(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([A-Za-z_]+)/[^"]*")re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), root);
    const int own = layer_of(rel.begin()->string());
    if (own < 0) {
      found.push_back(rel.string() + ": not in a layer of the stack");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_line)) continue;
      if (layer_of(m[1].str()) > own) found.push_back(rel.string() + ": " + line);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

TEST(IncludeLayers, NoIncludeOfSrcPointsUpTheStack) {
  const fs::path src = fs::path(TESSARIN_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  const auto found = upward_includes(src);
  EXPECT_TRUE(found.empty()) << "includes that point up the stack:\n" << joined(found);
}

// A small tree with one include of each kind: only the upward ones, and the
// file outside every layer, are named.
TEST(IncludeLayers, NamesTheFileAndTheIncludeOfAnUpwardOne) {
  const fs::path root = fs::path(testing::TempDir()) / "include_layers_tree";
  fs::remove_all(root);
  const auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("sparse/solves.cpp", "#include <cmath>\n#include \"common/span1.h\"\n#include \"qp/qp.h\"\n");
  write("qp/qp.h", "#pragma once\n#include \"sparse/sparse.h\"\n");
  write("sqp/entry.cpp", "  #  include \"driver/driver.h\"  // the model\n#include \"getstub.h\"\n");
  write("mpec/forms.cpp", "#include \"mpec/mpec.h\"\n#include \"sqp/sqp.h\"\n");
  write("extra/tool.cpp", "#include \"common/records.h\"\n");
  const std::vector<std::string> expected = {
      "extra/tool.cpp: not in a layer of the stack",
      "sparse/solves.cpp: #include \"qp/qp.h\"",
      "sqp/entry.cpp:   #  include \"driver/driver.h\"  // the model",
  };
  EXPECT_EQ(upward_includes(root), expected);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tess
