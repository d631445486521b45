// corpus_run: solve every stub of a directory with the tessarin command and
// tabulate the outcomes against the peer objectives of reference.tsv.
//
//   corpus_run DIR [-j JOBS] [-t SECONDS] [-b TESSARIN] [-r REFERENCE]
//              [--max-n N] [--linear-only] [--only NAME,...] [--keep]
//              [-- OPTION=VALUE ...]
//
// An option value "n" stands for the stub's number of variables, and
// mxws=auto / mxlws=auto for the workspace that the list's kmax needs
// (stub_options.h): "-- kmax=n mxws=auto mxlws=auto" runs every stub with a
// null space as large as the problem.
// Each stub runs in a temporary directory of its own (the corpus stays
// read-only: the stub is linked there, and the report files land there),
// under a CPU-time limit, JOBS at a time.  One row per stub: name, n, m,
// result code, objective, constraint violation, complementarity (for a
// model with complementarity pairs), iterations, evaluations
// (objective/constraints/gradients/Hessians), CPU seconds and the peer
// objective; then the counts by result code, how many reach the peer
// objective (within 1e-6*max(1,|peer|)) or better with result 0, how many
// complementarity models end with result 0, violation and complementarity
// both <= 1e-6, and the total CPU time.  Result codes are those of the
// solve message (0..12); "T" is a run stopped by the time limit, "X" one
// that crashed or printed no message.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stub_options.h"

namespace {

struct Options {
  std::string dir, binary, reference;
  int jobs = 4;
  double seconds = 60.0;
  long max_n = -1;
  bool linear_only = false, keep = false;
  std::vector<std::string> only, solver_options;
};

struct Stub {
  std::string name, path;
  long n = -1, m = -1, nonlinear_rows = -1, compl_pairs = 0;
  bool has_peer = false;
  double peer = 0.0;
};

struct Outcome {
  char code[4] = "X";
  bool has_obj = false, has_viol = false, has_compl = false;
  double obj = 0.0, viol = 0.0, compl_ = 0.0, cpu = 0.0;
  long iters = -1, evals[4] = {-1, -1, -1, -1};
};

void usage() {
  std::fprintf(stderr,
               "usage: corpus_run DIR [-j JOBS] [-t SECONDS] [-b TESSARIN] [-r REFERENCE]\n"
               "                  [--max-n N] [--linear-only] [--only NAME,...] [--keep]\n"
               "                  [-- OPTION=VALUE ...]\n");
}

std::string self_dir() {
  char buf[4096];
  const ssize_t len = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len <= 0) return ".";
  buf[len] = '\0';
  std::string s(buf);
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool file_exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

std::string absolute(const std::string& path) {
  char buf[4096];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool parse_args(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "corpus_run: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--") {
      for (++i; i < argc; ++i) opt.solver_options.push_back(argv[i]);
    } else if (a == "-j" || a == "-t" || a == "-b" || a == "-r" || a == "--max-n" ||
               a == "--only") {
      const char* v = value(a.c_str());
      if (!v) return false;
      char* end = nullptr;
      if (a == "-j") {
        opt.jobs = static_cast<int>(std::strtol(v, &end, 10));
      } else if (a == "-t") {
        opt.seconds = std::strtod(v, &end);
      } else if (a == "--max-n") {
        opt.max_n = std::strtol(v, &end, 10);
      } else {
        end = const_cast<char*>(v) + std::strlen(v);
        if (a == "-b") opt.binary = v;
        if (a == "-r") opt.reference = v;
        if (a == "--only") {
          std::stringstream ss(v);
          std::string item;
          while (std::getline(ss, item, ',')) opt.only.push_back(item);
        }
      }
      if (!end || *end != '\0') {
        std::fprintf(stderr, "corpus_run: bad value \"%s\" for %s\n", v, a.c_str());
        return false;
      }
    } else if (a == "--linear-only") {
      opt.linear_only = true;
    } else if (a == "--keep") {
      opt.keep = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "corpus_run: unknown flag %s\n", a.c_str());
      return false;
    } else if (opt.dir.empty()) {
      opt.dir = a;
    } else {
      std::fprintf(stderr, "corpus_run: more than one directory given\n");
      return false;
    }
  }
  if (opt.dir.empty()) return false;
  if (opt.jobs < 1 || opt.jobs > 64 || !(opt.seconds > 0.0)) {
    std::fprintf(stderr, "corpus_run: -j must be 1..64 and -t positive\n");
    return false;
  }
  if (opt.binary.empty()) opt.binary = self_dir() + "/tessarin";
  if (opt.reference.empty()) {
    opt.reference = opt.dir + "/reference.tsv";
    if (!file_exists(opt.reference)) opt.reference = opt.dir + "/../reference.tsv";
  }
  return true;
}

// Dimensions from the text header that every .nl stub starts with: line 2
// holds n and m, line 3 the numbers of nonlinear constraints and objectives.
void read_header(Stub& s) {
  std::ifstream in(s.path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || !std::getline(in, line)) return;
  std::istringstream l2(line);
  l2 >> s.n >> s.m;
  if (!std::getline(in, line)) return;
  std::istringstream l3(line);
  long nonlinear_objectives = 0, linear_pairs = 0, nonlinear_pairs = 0;
  l3 >> s.nonlinear_rows >> nonlinear_objectives >> linear_pairs >> nonlinear_pairs;
  s.compl_pairs = linear_pairs + nonlinear_pairs;
}

std::map<std::string, std::pair<bool, double>> read_reference(const std::string& path) {
  std::map<std::string, std::pair<bool, double>> ref;
  std::ifstream in(path);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      continue;
    }
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 6) continue;
    char* end = nullptr;
    const double v = std::strtod(cols[5].c_str(), &end);
    const bool ok = cols[5] != "-" && end && *end == '\0' && std::isfinite(v);
    ref[cols[1]] = {ok, v};
  }
  return ref;
}

std::vector<Stub> list_stubs(const Options& opt) {
  std::vector<Stub> stubs;
  DIR* d = opendir(opt.dir.c_str());
  if (!d) return stubs;
  const auto ref = read_reference(opt.reference);
  while (dirent* e = readdir(d)) {
    const std::string file = e->d_name;
    if (file.size() < 4 || file.compare(file.size() - 3, 3, ".nl") != 0) continue;
    Stub s;
    s.name = file.substr(0, file.size() - 3);
    s.path = absolute(opt.dir + "/" + file);
    if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), s.name) == opt.only.end())
      continue;
    read_header(s);
    if (opt.max_n >= 0 && !(s.n >= 0 && s.n <= opt.max_n)) continue;
    if (opt.linear_only && s.nonlinear_rows != 0) continue;
    const auto it = ref.find(s.name);
    if (it != ref.end()) {
      s.has_peer = it->second.first;
      s.peer = it->second.second;
    }
    stubs.push_back(s);
  }
  closedir(d);
  std::sort(stubs.begin(), stubs.end(),
            [](const Stub& a, const Stub& b) { return a.name < b.name; });
  return stubs;
}

// A run in progress.
struct Job {
  pid_t pid = -1;
  size_t index = 0;
  std::string tmp;
  timeval start{};
};

std::string make_tmp() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/corpus_run_XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

pid_t launch(const Options& opt, const Stub& s, const std::string& tmp) {
  const std::string link = tmp + "/" + s.name + ".nl";
  if (symlink(s.path.c_str(), link.c_str()) != 0) return -1;
  const std::vector<std::string> options = corpus::stub_options(opt.solver_options, s.n, s.m);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: its own process group (so a stuck run can be stopped whole), a
  // CPU limit, output into files of the temporary directory.
  setpgid(0, 0);
  if (chdir(tmp.c_str()) != 0) _exit(127);
  const rlim_t cpu = static_cast<rlim_t>(std::ceil(opt.seconds));
  rlimit lim{cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &lim);
  if (!std::freopen("stdout.txt", "w", stdout) || !std::freopen("stderr.txt", "w", stderr))
    _exit(127);
  std::vector<char*> args;
  args.push_back(const_cast<char*>(opt.binary.c_str()));
  args.push_back(const_cast<char*>(s.name.c_str()));
  args.push_back(const_cast<char*>("-AMPL"));
  for (const std::string& o : options) args.push_back(const_cast<char*>(o.c_str()));
  args.push_back(nullptr);
  execv(opt.binary.c_str(), args.data());
  _exit(127);
}

// Pull the objective, violation, iterations, evaluations and the result
// code out of the command's standard output.
void parse_output(const std::string& path, Outcome& out) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const char* p = line.c_str();
    if (const char* q = std::strstr(p, "objective function   = ")) {
      out.has_obj = std::sscanf(q + 23, "%lf", &out.obj) == 1;
    } else if (const char* q2 = std::strstr(p, "constraint violation = ")) {
      out.has_viol = std::sscanf(q2 + 23, "%lf", &out.viol) == 1;
    } else if (std::strstr(p, " iterations (")) {
      std::sscanf(p, "%ld", &out.iters);
    } else if (const char* q3 = std::strstr(p, "Evals: obj = ")) {
      std::sscanf(q3, "Evals: obj = %ld, constr = %ld, grad = %ld, Hes = %ld", &out.evals[0],
                  &out.evals[1], &out.evals[2], &out.evals[3]);
    } else {
      for (int code = 0; code < tess::n_solinfo; ++code) {
        const char* msg = tess::solinfo[code].msg;
        const size_t len = std::strlen(msg);
        if (line.size() >= len && line.compare(line.size() - len, len, msg) == 0 &&
            (line.size() == len || line[line.size() - len - 1] == ' ')) {
          std::snprintf(out.code, sizeof out.code, "%d", code);
          break;
        }
      }
    }
  }
}

// The objective of the stub at the point of its .sol file and, for a model
// with complementarity pairs, the largest complementarity residual there
// (defined at the end of the file, after the library's header and its
// macros).
bool objective_at_solution(const std::string& stub, const std::string& sol, double& obj,
                           bool& has_compl, double& compl_);

void remove_tree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string f = e->d_name;
      if (f != "." && f != "..") unlink((dir + "/" + f).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

double elapsed(const timeval& t0) {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec - t0.tv_sec) +
         1e-6 * static_cast<double>(now.tv_usec - t0.tv_usec);
}

void finish_job(const Options& opt, const std::vector<Stub>& stubs, Job& job, int status,
                const rusage& ru, std::vector<Outcome>& outcomes, bool timed_out) {
  Outcome& out = outcomes[job.index];
  const Stub& stub = stubs[job.index];
  out.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  // The solve message goes into the .sol file; the summary lines to stdout.
  const std::string sol = job.tmp + "/" + stub.name + ".sol";
  parse_output(job.tmp + "/stdout.txt", out);
  parse_output(sol, out);
  double obj = 0.0;
  if (objective_at_solution(stub.path, sol, obj, out.has_compl, out.compl_) && out.has_obj)
    out.obj = obj;
  const bool killed = WIFSIGNALED(status) &&
                      (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL);
  if (timed_out || killed) {
    std::snprintf(out.code, sizeof out.code, "T");
  } else if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
    std::snprintf(out.code, sizeof out.code, "X");
  }
  if (opt.keep)
    std::fprintf(stderr, "corpus_run: kept %s\n", job.tmp.c_str());
  else
    remove_tree(job.tmp);
  job.pid = -1;
}

void run_all(const Options& opt, const std::vector<Stub>& stubs, std::vector<Outcome>& outcomes) {
  std::vector<Job> jobs(static_cast<size_t>(opt.jobs));
  size_t next = 0, running = 0;
  // A run that sleeps or blocks does not use CPU time: it is stopped by the
  // wall clock at twice the limit plus a margin.
  const double wall_limit = 2.0 * opt.seconds + 5.0;
  while (next < stubs.size() || running > 0) {
    for (Job& job : jobs) {
      if (job.pid >= 0 || next >= stubs.size()) continue;
      job.index = next++;
      job.tmp = make_tmp();
      job.pid = job.tmp.empty() ? -1 : launch(opt, stubs[job.index], job.tmp);
      if (job.pid < 0) {
        std::fprintf(stderr, "corpus_run: cannot start %s\n", stubs[job.index].name.c_str());
        if (!job.tmp.empty()) remove_tree(job.tmp);
        continue;
      }
      setpgid(job.pid, job.pid);
      gettimeofday(&job.start, nullptr);
      ++running;
    }
    bool reaped = false;
    for (Job& job : jobs) {
      if (job.pid < 0) continue;
      int status = 0;
      rusage ru{};
      const pid_t r = wait4(job.pid, &status, WNOHANG, &ru);
      if (r == job.pid) {
        finish_job(opt, stubs, job, status, ru, outcomes, false);
        --running;
        reaped = true;
      } else if (elapsed(job.start) > wall_limit) {
        kill(-job.pid, SIGKILL);
        wait4(job.pid, &status, 0, &ru);
        finish_job(opt, stubs, job, status, ru, outcomes, true);
        --running;
        reaped = true;
      }
    }
    if (!reaped) usleep(20000);
  }
}

void print_table(const std::vector<Stub>& stubs, const std::vector<Outcome>& outcomes) {
  std::printf("%-12s %6s %6s %4s %16s %10s %10s %6s %23s %8s %16s\n", "name", "n", "m", "code",
              "objective", "violation", "compl", "iter", "evals(o/c/g/h)", "cpu", "peer");
  std::map<std::string, int> by_code;
  int with_peer = 0, at_peer = 0, with_compl = 0, compl_ok = 0;
  double total_cpu = 0.0;
  for (size_t i = 0; i < stubs.size(); ++i) {
    const Stub& s = stubs[i];
    const Outcome& o = outcomes[i];
    char obj[32] = "-", viol[32] = "-", compl_[32] = "-", peer[32] = "-", evals[48] = "-";
    if (o.has_obj) std::snprintf(obj, sizeof obj, "%.9g", o.obj);
    if (o.has_viol) std::snprintf(viol, sizeof viol, "%.3g", o.viol);
    if (o.has_compl) std::snprintf(compl_, sizeof compl_, "%.3g", o.compl_);
    if (s.compl_pairs > 0) {
      ++with_compl;
      if (std::strcmp(o.code, "0") == 0 && o.has_viol && o.viol <= 1e-6 && o.has_compl &&
          o.compl_ <= 1e-6)
        ++compl_ok;
    }
    if (s.has_peer) std::snprintf(peer, sizeof peer, "%.9g", s.peer);
    if (o.evals[0] >= 0)
      std::snprintf(evals, sizeof evals, "%ld/%ld/%ld/%ld", o.evals[0], o.evals[1], o.evals[2],
                    o.evals[3]);
    const char* mark = "";
    if (s.has_peer) {
      ++with_peer;
      const double tol = 1e-6 * std::fmax(1.0, std::fabs(s.peer));
      if (std::strcmp(o.code, "0") == 0 && o.has_obj && o.obj <= s.peer + tol) {
        ++at_peer;
      } else {
        mark = "  *";
      }
    }
    std::printf("%-12s %6ld %6ld %4s %16s %10s %10s %6ld %23s %8.2f %16s%s\n", s.name.c_str(), s.n,
                s.m, o.code, obj, viol, compl_, o.iters, evals, o.cpu, peer, mark);
    by_code[o.code] += 1;
    total_cpu += o.cpu;
  }
  std::printf("\n%zu stubs; by result code:", stubs.size());
  for (const auto& [code, count] : by_code) std::printf("  %s: %d", code.c_str(), count);
  std::printf("\nresult 0 at the peer objective or better: %d of %d with a peer value", at_peer,
              with_peer);
  if (with_peer > 0) std::printf(" (%.1f%%)", 100.0 * at_peer / with_peer);
  std::printf("  (* marks the others)\n");
  if (with_compl > 0)
    std::printf("result 0 with violation and complementarity <= 1e-6: %d of %d with pairs (%.1f%%)\n",
                compl_ok, with_compl, 100.0 * compl_ok / with_compl);
  std::printf("total CPU seconds: %.2f\n", total_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_args(argc, argv, opt)) {
    usage();
    return 2;
  }
  if (access(opt.binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "corpus_run: cannot run %s\n", opt.binary.c_str());
    return 2;
  }
  opt.binary = absolute(opt.binary);
  const std::vector<Stub> stubs = list_stubs(opt);
  if (stubs.empty()) {
    std::fprintf(stderr, "corpus_run: no stubs to run in %s\n", opt.dir.c_str());
    return 2;
  }
  std::vector<Outcome> outcomes(stubs.size());
  run_all(opt, stubs, outcomes);
  print_table(stubs, outcomes);
  return 0;
}

// The library's header renames many C library functions by macros, so it
// comes last.
extern "C" {
#include "asl.h"
}

namespace {

// Residual of one complementarity pair: body c with bounds [lc, uc],
// variable x with bounds [lx, ux].  A body with two finite bounds pairs with
// a free variable (c at lc: x >= 0, at uc: x <= 0, between: x = 0); any
// other body is measured from its finite bound and pairs with the bounds of
// x (x at lx: body >= 0, at ux: body <= 0, between: body = 0).  The residual
// is the distance to the projection that these rules define, which for the
// one-sided pair is |min(x - lx, c - lc)|.
double pair_residual(double c, double lc, double uc, double x, double lx, double ux) {
  const double big = 1e20;
  auto mid = [](double lo, double up, double v) { return std::fmax(lo, std::fmin(up, v)); };
  if (lc > -big && uc < big) return std::fabs(c - mid(lc, uc, c - x));
  const double body = lc > -big ? c - lc : uc < big ? uc - c : c;
  return std::fabs(x - mid(lx, ux, x - body));
}

// In full precision; false when there is no solution point or no
// objective.  has_compl tells whether compl_ was computed.
bool objective_at_solution(const std::string& stub, const std::string& sol, double& obj,
                           bool& has_compl, double& compl_) {
  has_compl = false;
  if (!file_exists(sol)) return false;
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  FILE* nl = jac0dim_ASL(asl, stub.c_str(), static_cast<ftnlen>(stub.size()));
  bool ok = false;
  if (nl) {
    const int n = asl->i.n_var_, m = asl->i.n_con_;
    std::vector<int> cvar_table(static_cast<size_t>(std::max(m, 1)), 0);
    std::vector<real> lc(static_cast<size_t>(std::max(m, 1))), uc(lc.size());
    std::vector<real> lx(static_cast<size_t>(std::max(n, 1))), ux(lx.size());
    std::vector<real> body(lc.size());
    asl->i.cvar_ = cvar_table.data();
    asl->i.LUrhs_ = lc.data();
    asl->i.Urhsx_ = uc.data();
    asl->i.LUv_ = lx.data();
    asl->i.Uvx_ = ux.data();
    fg_read_ASL(asl, nl, 0);
    real* x = nullptr;
    real* y = nullptr;
    char* msg = fread_sol_ASL(asl, sol.c_str(), &x, &y);
    if (msg && x && asl->i.n_obj_ > 0) {
      fint nerror = 0;
      const double v = objval(0, x, &nerror);
      ok = nerror == 0 && std::isfinite(v);
      if (ok) obj = v;
    }
    if (msg && x && asl->i.n_cc_ > 0) {
      fint nerror = 0;
      conval(x, body.data(), &nerror);
      if (nerror == 0) {
        compl_ = 0.0;
        for (int i = 0; i < m; ++i) {
          const int k = cvar_table[static_cast<size_t>(i)] - 1;
          if (k < 0 || k >= n) continue;
          const size_t ki = static_cast<size_t>(k), ii = static_cast<size_t>(i);
          const double r = pair_residual(body[ii], lc[ii], uc[ii], x[k], lx[ki], ux[ki]);
          if (std::isnan(r) || r > compl_) compl_ = r;
        }
        has_compl = true;
      }
    }
    // The message and both vectors come from the library's allocator.
    free(msg);
    free(x);
    free(y);
  }
  ASL_free(&asl);
  cur_ASL = saved;
  return ok;
}

}  // namespace
