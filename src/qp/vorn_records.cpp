// The log records of vorn: iteration lines and the vector dumps.
#include "common/records.h"
#include "qp/qp.h"

namespace tess {

// vorn_iter_record: the one-line record of an iteration at level 1: the
// phase-1 form when ninf > 0, the phase-2 form with k when k > 0, the plain
// phase-2 form otherwise.  minor selects the minor-iteration form.
void vorn_iter_record(int nout, int npiv, double f, int ninf, int k, bool minor) {
  if (minor)
    fmt(nout, "('pivots =',I5,'  level = 1    f =',E16.8,'   k =',I4,'   minor')", npiv, f, k);
  else if (ninf > 0)
    fmt(nout, "('pivots =',I5,'  level = 1    f =',E16.8,'   ninf =',I4)", npiv, f, ninf);
  else if (k > 0)
    fmt(nout, "('pivots =',I5,'  level = 1    f =',E16.8,'   k =',I4)", npiv, f, k);
  else
    fmt(nout, "('pivots =',I5,'  level = 1    f =',E16.8)", npiv, f);
}

// vorn_level_record: the record of degeneracy level L >= 2, indented by
// 3L-1 blanks (for L = 2 this is the record of entering level 2).
void vorn_level_record(int nout, int npiv, int level, double f) {
  static const char blanks[] =
      "                                                                        ";
  int nb = 3 * level - 1;
  if (nb > static_cast<int>(sizeof blanks) - 1) nb = static_cast<int>(sizeof blanks) - 1;
  fmt(nout, "('pivots =',I5,A,'level =',I2,'    f =',E16.8)", npiv,
      std::string_view(blanks, static_cast<size_t>(nb)), level, f);
}

// vorn_dump_values: a title line, then the values of positions j1..j2 five
// to a line: vals(|ls(j)|) (gathered by constraint), or vals(j) when ls is
// an empty view.
void vorn_dump_values(int nout, const char* title, CRealView vals, CIntView ls, int j1, int j2) {
  if (j2 < j1) {
    fmt(nout, "(A,/,(E16.5,4E16.5))", title);
    return;
  }
  fmt(nout, "(A)", title);
  RecordItem items[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  int cnt = 0;
  for (int j = j1; j <= j2; ++j) {
    int i = ls.size() > 0 ? (ls(j) < 0 ? -ls(j) : ls(j)) : j;
    items[cnt++] = RecordItem(vals(i));
    if (cnt == 5 || j == j2) {
      fmt_items(nout, "(E16.5,4E16.5)", items, cnt);
      cnt = 0;
    }
  }
}

// vorn_dump_pairs: a title line, then the pairs (ls(j), r(|ls(j)|)) for
// j = j1..j2, five pairs to a line.
void vorn_dump_pairs(int nout, const char* title, CRealView r, CIntView ls, int j1, int j2) {
  if (j2 < j1) {
    fmt(nout, "(A,/,(I4,1X,E11.5,4(I4,1X,E11.5)))", title);
    return;
  }
  fmt(nout, "(A)", title);
  RecordItem items[10] = {0, 0.0, 0, 0.0, 0, 0.0, 0, 0.0, 0, 0.0};
  int cnt = 0;
  for (int j = j1; j <= j2; ++j) {
    int i = ls(j) < 0 ? -ls(j) : ls(j);
    items[cnt++] = RecordItem(ls(j));
    items[cnt++] = RecordItem(r(i));
    if (cnt == 10 || j == j2) {
      fmt_items(nout, "(I4,1X,E11.5,4(I4,1X,E11.5))", items, cnt);
      cnt = 0;
    }
  }
}

}  // namespace tess
