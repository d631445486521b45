// Running the built tessarin binary on a stub copied into a scratch
// directory, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tess::testing {

namespace fs = std::filesystem;

inline fs::path corpus_dir() { return fs::path(TESSARIN_SOURCE_DIR "/../shared/corpus"); }
inline fs::path data_dir() { return fs::path(TESSARIN_SOURCE_DIR "/tests/data"); }

// A scratch directory, removed with everything in it.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/tessarin_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Links the stub file into the directory; returns the stub name (no .nl).
  std::string add_stub(const fs::path& nl) const {
    fs::create_symlink(fs::absolute(nl), path / nl.filename());
    return nl.stem().string();
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& name) const { return fs::exists(path / name); }
};

struct RunResult {
  int status = -1;     // exit status
  std::string output;  // standard output and standard error
};

// Runs a built program of the project with args inside dir (env: extra
// "NAME=value" settings).
inline RunResult run_program(const ScratchDir& dir, const std::string& program,
                             const std::string& args, const std::string& env = "") {
  std::string cmd = "cd '" + dir.path.string() + "' && " + env + " '" TESSARIN_BINARY_DIR "/" +
                    program + "' " + args + " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t k;
  while ((k = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, k);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline RunResult run_tessarin(const ScratchDir& dir, const std::string& args,
                              const std::string& env = "") {
  return run_program(dir, "tessarin", args, env);
}

// The parts of a .sol file: message, duals, primals, result_num, and the
// real variable suffixes by name (index counted from 0, value).
struct SolFile {
  bool ok = false;
  std::string message;
  std::vector<double> y, x;
  int result_num = -1;
  std::map<std::string, std::vector<std::pair<int, double>>> var_suffix;
};

// The suffix sections behind the objno line: "suffix kind n namelen tablen
// tablines", the name, tablines table lines, then n "index value" lines.
inline void parse_suffixes(std::istream& in, SolFile& s) {
  std::string word;
  while (in >> word && word == "suffix") {
    int kind, count, namelen, tablen, tablines;
    std::string name, line;
    in >> kind >> count >> namelen >> tablen >> tablines >> name;
    std::getline(in, line);
    for (int i = 0; i < tablines; ++i) std::getline(in, line);
    std::vector<std::pair<int, double>> values(static_cast<size_t>(count));
    for (auto& [index, value] : values) in >> index >> value;
    if ((kind & 3) == 0) s.var_suffix[name] = values;
  }
}

inline SolFile parse_sol(const std::string& text) {
  SolFile s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && !line.empty()) s.message += (s.message.empty() ? "" : "\n") + line;
  if (!std::getline(in, line) || line != "Options") return s;
  int nopt = 0;
  in >> nopt;
  std::vector<long> opt(static_cast<size_t>(nopt));
  for (auto& o : opt) in >> o;
  if (nopt >= 3 && opt[2] == 3) {
    double vbtol;
    in >> vbtol;
  }
  long ncon, ny, nvar, nx;
  in >> ncon >> ny >> nvar >> nx;
  s.y.resize(static_cast<size_t>(ny));
  s.x.resize(static_cast<size_t>(nx));
  for (auto& v : s.y) in >> v;
  for (auto& v : s.x) in >> v;
  std::string objno;
  int which;
  in >> objno >> which >> s.result_num;
  s.ok = static_cast<bool>(in) && objno == "objno";
  if (s.ok) parse_suffixes(in, s);
  return s;
}

// A stub file solved with -AMPL and the options given inside dir: the run
// and the .sol file it wrote.
struct Solve {
  RunResult run;
  SolFile sol;
};

inline Solve solve_stub(const ScratchDir& dir, const fs::path& nl, const std::string& options) {
  const std::string name = dir.add_stub(nl);
  Solve s;
  s.run = run_tessarin(dir, name + " -AMPL " + options);
  s.sol = parse_sol(dir.read(name + ".sol"));
  return s;
}

}  // namespace tess::testing
