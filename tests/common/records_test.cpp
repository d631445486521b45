/*
 * Pins down, blank by blank, the text that list records and Fortran-style formatted records turn
 * into. Two small helpers pack their arguments into an item array, render it into a local buffer
 * and return a string, so those tests need no channel. The last test goes through numbered
 * channels instead: it attaches a scratch file, writes both kinds of record, detaches and reads
 * the file back.
 */
#include "common/records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tess {
namespace {

template <class... T>
std::string list_of(const T&... items) {
  // The extra empty item keeps the array from having length zero when no arguments are given; the
  // count passed on leaves it out. A span counts as one item here, however many elements it
  // prints.
  const RecordItem all[] = {RecordItem(items)..., RecordItem("")};
  char buf[4096];
  list_text(buf, sizeof buf, all, static_cast<int>(sizeof...(T)));
  return buf;
}

template <class... T>
std::string fmt_of(const char* format, const T&... items) {
  const RecordItem all[] = {RecordItem(items)..., RecordItem("")};
  char buf[4096];
  fmt_text(buf, sizeof buf, format, all, static_cast<int>(sizeof...(T)));
  return buf;
}

TEST(ListRecord, NumbersAreBlankSeparatedWithNineDigitsAndAPoint) {
  EXPECT_EQ(list_of("Final TR radius   = ", 0.5), " Final TR radius   =  0.5");
  // One blank opens the record and a second separates the number, hence two before a leading
  // number.
  EXPECT_EQ(list_of(1.0), "  1.");
  EXPECT_EQ(list_of(1e20), "  1.E+20");
  EXPECT_EQ(list_of(-2.5e-7), "  -2.5E-07");
  EXPECT_EQ(list_of(1.0 / 3.0), "  0.333333333");
  EXPECT_EQ(list_of(123456789012.0), "  1.23456789E+11");
  EXPECT_EQ(list_of("maxwk  = ", 20000), " maxwk  =  20000");
  EXPECT_EQ(list_of(-7), "  -7");
}

TEST(ListRecord, ContinuesBeforePassingEightyColumns) {
  double v[12];
  for (int i = 0; i < 12; ++i) v[i] = 1.0 / (i + 3);
  std::string s = list_of("New x-values", Span1<double>(v, 12));
  std::istringstream lines(s);
  std::string line;
  int count = 0, total = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line[0], ' ');
    ++count;
    // Each number prints exactly one point and the label has none, so twelve points show that no
    // value was lost at a line break.
    for (size_t p = line.find('.'); p != std::string::npos; p = line.find('.', p + 1)) ++total;
  }
  EXPECT_GT(count, 1);
  EXPECT_EQ(total, 12);
}

TEST(FormattedRecord, IterationLogLine) {
  EXPECT_EQ(fmt_of("(I4,':',I1,2G13.6,3G15.8,1X,A)", 3, 1, 1.0, 0.25, -1.5, 1e-7, 2.0, "+11  "),
            "   3:1  1.00000     0.250000     -1.5000000     0.10000000E-06"
            "  2.0000000     +11  ");
}

struct FmtCase {
  const char* format;
  double value;
  const char* expect;
};

// G picks its form from the rounded value: 9.9996 to three digits is 10.0, so it stays in fixed
// form, while 1234567 needs more than six digits and moves to E. A three-digit exponent drops the
// letter E. F4.1 fills with stars because 123.0 needs five columns, and F3.1 fits -0.5 by giving
// up the optional zero.
TEST(FormattedRecord, RealEditDescriptors) {
  const FmtCase cases[] = {
      {"(G15.6)", 0.0, "    0.00000    "},
      {"(G15.6)", 123456.0, "    123456.    "},
      {"(G15.6)", 1234567.0, "   0.123457E+07"},
      {"(G10.3)", 0.05, " 0.500E-01"},
      {"(G10.3)", 9.9996, "  10.0    "},
      {"(E16.8)", 1.0, "  0.10000000E+01"},
      {"(E16.5)", -3.25e-12, "    -0.32500E-11"},
      {"(E11.5)", 1e100, "0.10000+101"},
      {"(F4.1)", 1.0, " 1.0"},
      {"(F4.1)", -1.0, "-1.0"},
      {"(F4.1)", 123.0, "****"},
      {"(F3.1)", -0.5, "-.5"},
  };
  for (const FmtCase& c : cases) EXPECT_EQ(fmt_of(c.format, c.value), c.expect) << c.format;
}

TEST(FormattedRecord, IntegersTextsAndBlanks) {
  EXPECT_EQ(fmt_of("(A,I4)", "QP STEP:", 12), "QP STEP:  12");
  EXPECT_EQ(fmt_of("(I1)", 12), "*");
  EXPECT_EQ(fmt_of("(I5,3X,I2)", -42, 7), "  -42    7");
  // Zero has its digit; only Iw.0 writes blanks for it.
  EXPECT_EQ(fmt_of("(I5,I3.0,G4.0)", 0, 0, 0), "    0      0");
  EXPECT_EQ(fmt_of("(9(A7),2(A12))", "n", "yts    "), "      nyts    ");
  EXPECT_EQ(fmt_of("(A3)", "abcdef"), "abc");
  EXPECT_EQ(fmt_of("('it''s',I2)", 5), "it's 5");
  EXPECT_EQ(fmt_of("(2(I5,2G10.3,2X))", 1, 0.0, 1.0, -2, 0.5, 1e20),
            "    1  0.00      1.00         -2 0.500     0.100E+21");
}

TEST(FormattedRecord, StopsAtTheFirstDescriptorWithoutAnItem) {
  EXPECT_EQ(fmt_of("(A)"), "");
  EXPECT_EQ(fmt_of("(A,I4)", "QP STEP:"), "QP STEP:");
  // Literals after the last item are still written; output ends only at E16.8, which needs a
  // value.
  EXPECT_EQ(fmt_of("('pivots =',I5,'  level = 1    f =',E16.8)", 4),
            "pivots =    4  level = 1    f =");
}

TEST(FormattedRecord, RevertsToTheLastGroupWhenItemsRemain) {
  // The fifth number starts a new line at (4G15.6), not at A, which could not take a number.
  EXPECT_EQ(fmt_of("(A,(4G15.6))", "f = ", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0),
            "f =     1.00000        2.00000        3.00000        4.00000    \n"
            "    5.00000        6.00000    ");
  int ls[8] = {1, -2, 3, 4, 5, 6, 7, -8};
  EXPECT_EQ(fmt_of("(A,6(1X,I6))", "Active set:", Span1<int>(ls, 8)),
            "Active set:      1     -2      3      4      5      6\n"
            "      7     -8");
  EXPECT_EQ(fmt_of("(14I5)", Span1<int>(ls, 3)), "    1   -2    3");
  // Without an inner group the whole format starts again.
  EXPECT_EQ(fmt_of("(I3)", 1, 2), "  1\n  2");
}

TEST(Channels, AttachWriteDetach) {
  // The process id keeps test processes running in parallel off each other's file.
  std::string path = testing::TempDir() + "records_channel_" + std::to_string(getpid()) + ".txt";
  ASSERT_TRUE(attach(17, path.c_str()));
  list(17, "Initial TR radius", 10.0);
  fmt(17, "(A,G15.6)", "h = ", 0.5);
  list(18, "dropped: channel not attached");
  detach(17);
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), " Initial TR radius 10.\nh =    0.500000    \n");
  std::remove(path.c_str());
  EXPECT_EQ(channel(17), nullptr);
  EXPECT_EQ(channel(6), stdout);
  EXPECT_FALSE(attach(18, "/nonexistent-dir/x.output"));
}

}  // namespace
}  // namespace tess
