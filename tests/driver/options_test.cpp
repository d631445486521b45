// The keyword table as the AMPL library's option parser uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "mpec/mpec.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

extern "C" {
#include "getstub.h"
}

namespace tess {
namespace {

// Parses the given keyword=value words as the library does after the stub
// (the environment variable first); returns the number of bad options.
int parse(std::vector<std::string> words) {
  // ASL_alloc makes the new ASL the current one, so the caller's is put aside here and put back
  // after the free.
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  // The pointers lead into words, which this function holds by value, so they are good only until
  // it returns. The null pointer ends the list for the parser.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Option_Info* oi = option_info();
  // The option table is shared by all calls, so the count starts again from zero; otherwise bad
  // options of an earlier call would be counted in this one.
  oi->n_badopts = 0;
  oi->option_echo = ASL_OI_never_echo;
  getopts_ASL(asl, argv.data(), oi);
  int bad = oi->n_badopts;
  ASL_free(&asl);
  cur_ASL = saved;
  return bad;
}

// The library finds a keyword by binary search, so a row out of alphabetical order could make
// valid keywords unknown.
TEST(DriverOptions, TableHoldsTheTwentyEightKeywordsSorted) {
  const Option_Info* oi = option_info();
  const char* names[] = {"compl_del", "compl_frm", "compl_ini", "compl_kap", "compl_lam",
                         "compl_sig", "compl_tol", "eps",       "infty",     "initlin",
                         "iprint",    "kmax",      "maxf",      "maxiter",   "maxtime",
                         "mlp",       "mxlws",     "mxws",      "nout",      "objno",
                         "pname",     "rho",       "timing",    "tt",        "ubd",
                         "version",   "wantsol",   "z_print"};
  ASSERT_EQ(oi->n_keywds, 28);
  for (int i = 0; i < 28; ++i) EXPECT_STREQ(oi->keywds[i].name, names[i]);
  EXPECT_STREQ(oi->sname, "mpec");
  EXPECT_STREQ(oi->bsname, "AMPL interface to Tessarin: 20040408\n");
  EXPECT_STREQ(oi->opname, "mpec_options");
  // Row 1 is compl_frm. The rfind with position 0 matches only at the start, so it tests a prefix.
  const std::string frm = oi->keywds[1].desc;
  EXPECT_EQ(frm.rfind("Identifies form of complements equation:      \n\t1 : scalar product", 0), 0u);
  int lines = 0;
  // Each form stands on its own line behind a newline and a tab. Searching on from p + 1 counts
  // each such pair once.
  for (size_t p = frm.find("\n\t"); p != std::string::npos; p = frm.find("\n\t", p + 1)) ++lines;
  EXPECT_EQ(lines, 10);
  EXPECT_NE(frm.find("\n\t10 : quadratic smoothing with circles"), std::string::npos);
}

TEST(DriverOptions, EveryKeywordSetsWhatItsRowSays) {
  struct Row {
    const char* word;
    std::function<double()> field;
    double want;
  };
  // The readers capture nothing and look at the globals when called, so the same one serves before
  // and after the parse. The keywords pname and version have no row here.
  const Row rows[] = {
      {"compl_del=0.25", [] { return cmpec.compl_del; }, 0.25},
      {"compl_frm=7", [] { return double(cmpec.compl_frm); }, 7},
      {"compl_ini=1", [] { return double(cmpec.compl_ini); }, 1},
      {"compl_kap=2.5", [] { return cmpec.compl_kap; }, 2.5},
      {"compl_lam=0.3", [] { return cmpec.compl_lam; }, 0.3},
      {"compl_sig=4", [] { return cmpec.compl_sig; }, 4},
      {"compl_tol=1e-8", [] { return cmpec.compl_tol; }, 1e-8},
      {"eps=1e-9", [] { return nlp_eps_inf.eps; }, 1e-9},
      {"infty=1e30", [] { return nlp_eps_inf.infty; }, 1e30},
      {"initlin=0", [] { return double(initlinc.initlin); }, 0},
      {"iprint=3", [] { return double(drv.iprint); }, 3},
      {"kmax=17", [] { return double(drv.kmax); }, 17},
      {"maxf=33", [] { return double(drv.maxf); }, 33},
      {"maxiter=44", [] { return double(drv.maxiter); }, 44},
      {"maxtime=2.5", [] { return timec.maxtime; }, 2.5},
      {"mlp=55", [] { return double(drv.mlp); }, 55},
      {"mxlws=6666", [] { return double(drv.mxiwk); }, 6666},
      {"mxws=7777", [] { return double(drv.mxwk); }, 7777},
      {"nout=9", [] { return double(drv.nout); }, 9},
      {"objno=2", [] { return double(drv.objno); }, 2},
      {"rho=0.5", [] { return drv.rho; }, 0.5},
      {"timing=1", [] { return double(drv.timing); }, 1},
      {"tt=1.5", [] { return ubdc.tt; }, 1.5},
      {"ubd=250", [] { return ubdc.ubd; }, 250},
      {"z_print=-1", [] { return double(vorn_count.zprint); }, -1},
      {"wantsol=9", [] { return double(option_info()->wantsol); }, 9},
  };
  for (const Row& r : rows) {
    const double before = r.field();
    // Without this a keyword that stored nothing would pass if its field held the wanted value
    // beforehand.
    ASSERT_NE(before, r.want) << r.word << " already holds its test value";
    EXPECT_EQ(parse({r.word}), 0) << r.word;
    EXPECT_EQ(r.field(), r.want) << r.word;
  }
  // pname keeps a pointer into the word it was given.
  static std::string word = "pname=abcdefghijkl";
  // parse() would not do here: its words are gone when it returns, and drv.pname would point into
  // freed memory at the comparison.
  char* argv[] = {word.data(), nullptr};
  ASL* saved = cur_ASL;
  ASL* asl = ASL_alloc(ASL_read_fg);
  getopts_ASL(asl, argv, option_info());
  EXPECT_STREQ(drv.pname, "abcdefghijkl");
  ASL_free(&asl);
  cur_ASL = saved;
  // The rows above leave their values in globals, which later tests in the same process would see.
  // wantsol lives in the option table itself and is reset separately.
  drv = Driver{};
  cmpec = Cmpec{};
  nlp_eps_inf = NlpEpsInf{};
  initlinc = Initlinc{};
  ubdc = Ubdc{};
  vorn_count = VornCount{};
  timec = Timec{};
  option_info()->wantsol = 0;
}

TEST(DriverOptions, EnvironmentIsReadFirstAndTheCommandLineWins) {
  // The variable's name is the table's opname. kmax is given in both places and ends as 7, while
  // maxf, given only here, keeps 4, which shows that the variable was read.
  setenv("mpec_options", "kmax=3 maxf=4", 1);
  EXPECT_EQ(parse({"kmax=7"}), 0);
  // Left set, it would feed kmax and maxf into every later parse.
  unsetenv("mpec_options");
  EXPECT_EQ(drv.kmax, 7);
  EXPECT_EQ(drv.maxf, 4);
  drv = Driver{};
}

TEST(DriverOptions, UnknownKeywordsAndBadValuesCountAsBadOptions) {
  // The checks below compare with defaults, so they must not depend on what earlier tests left.
  drv = Driver{};
  nlp_eps_inf = NlpEpsInf{};
  cmpec = Cmpec{};
  ubdc = Ubdc{};
  // Each word is parsed alone, so a refusal cannot hide behind that of another word.
  for (const char* w : {"nosuch=1", "kmax=abc", "eps=1e-x", "kmax=-1", "maxf=-5", "mlp=-2",
                        "mlp=1", "rho=0", "infty=-1", "eps=-1e-6", "ubd=nan", "compl_lam=1.5"})
    EXPECT_GT(parse({w}), 0) << w;
  // Values out of range are refused and leave the defaults in place.
  EXPECT_EQ(drv.kmax, 500);
  EXPECT_EQ(drv.maxf, 100);
  EXPECT_EQ(drv.mlp, 1000);
  EXPECT_EQ(drv.rho, 10.0);
  EXPECT_EQ(nlp_eps_inf.infty, 1e20);
  EXPECT_EQ(nlp_eps_inf.eps, 1e-6);
  EXPECT_EQ(ubdc.ubd, 100.0);
  EXPECT_EQ(cmpec.compl_lam, 0.7);
  // The ends of the ranges are accepted.
  EXPECT_EQ(parse({"kmax=0", "maxf=0", "mlp=2", "eps=0", "compl_lam=1", "compl_del=0"}), 0);
  // Negative values are refused for both, so a sum of 0 means that both are 0.
  EXPECT_EQ(drv.kmax + drv.maxf, 0);
  // With mlp=1 refused above, 2 is the smallest value accepted.
  EXPECT_EQ(drv.mlp, 2);
  EXPECT_EQ(nlp_eps_inf.eps, 0.0);
  EXPECT_EQ(cmpec.compl_lam, 1.0);
  drv = Driver{};
  nlp_eps_inf = NlpEpsInf{};
  cmpec = Cmpec{};
  ubdc = Ubdc{};
}

}  // namespace
}  // namespace tess
