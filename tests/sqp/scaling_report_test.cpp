// The report files name the scaling that the stub's `scale` suffixes ask
// for: the fixture with both suffixes, with one of them, and with none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the solver binary on four variants of one stub and looks for the matching scaling record in
// the two reports each run leaves. The test loads the fixture with read_file, derives the variants
// with drop_suffix, writes each to a scratch directory and starts the solver there. Each case has
// its own name for stub and reports, so the runs do not overwrite each other.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture without the suffix section that starts with `header` (a line
// "S4 3 scale" or "S5 2 scale" followed by its entries).
std::string drop_suffix(const std::string& nl, const std::string& header) {
  const std::size_t at = nl.find(header + "\n");
  if (at == std::string::npos) return nl;
  std::istringstream rest(nl.substr(at + header.size() + 1));
  // Skips "S4 " and reads the entry count, so "S4 3 scale" gives 3 lines to drop after the header.
  int count = std::stoi(header.substr(3));
  std::size_t skip = header.size() + 1;
  std::string line;
  while (count-- > 0 && std::getline(rest, line)) skip += line.size() + 1;
  return nl.substr(0, at) + nl.substr(at + skip);
}

TEST(ScalingReport, ReportFilesNameTheScalingMode) {
  const fs::path exe = fs::path(TESSARIN_BINARY_DIR) / "tessarin";
  if (!fs::exists(exe)) GTEST_SKIP() << "solver binary not built";
  const std::string both = read_file(TESSARIN_SOURCE_DIR "/tests/data/scaled3.nl");
  // drop_suffix returns its input unchanged when the header is absent, so without these checks a
  // variant could still hold both sections.
  ASSERT_NE(both.find("S4 3 scale\n"), std::string::npos);
  ASSERT_NE(both.find("S5 2 scale\n"), std::string::npos);
  struct Case { const char* name; std::string nl; const char* record; };
  const Case cases[] = {
      {"both", both, " USER PROVIDED VARIABLE & CONSTRAINT SCALING\n"},
      {"vars", drop_suffix(both, "S5 2 scale"), " USER PROVIDED VARIABLE SCALING\n"},
      {"cons", drop_suffix(both, "S4 3 scale"), " USER PROVIDED CONSTRAINT SCALING\n"},
      {"none", drop_suffix(drop_suffix(both, "S4 3 scale"), "S5 2 scale"), " NO SCALING\n"},
  };
  const fs::path dir = fs::temp_directory_path() /
                       ("tessarin_scaling_report_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& cs : cases) {
    const fs::path stub = dir / (std::string(cs.name) + ".nl");
    // The temporary stream closes at the end of this statement, so the stub is written out before
    // the solver starts.
    std::ofstream(stub) << cs.nl;
    const std::string cmd = "cd '" + dir.string() + "' && '" + exe.string() + "' '" +
                            stub.string() + "' iprint=1 pname=" + cs.name + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* suffix : {".output", ".summary"}) {
      const std::string report = read_file(dir / (std::string(cs.name) + suffix));
      EXPECT_NE(report.find(cs.record), std::string::npos)
          << cs.name << suffix << " lacks" << cs.record << "in:\n" << report;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
