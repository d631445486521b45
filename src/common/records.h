// The solver's records: numbered output channels and the two kinds of record
// written on them.
//
// Channel 6 is standard output and 0 standard error; any other number is
// attached to a file by name (attach) and written until detached.  A record
// on a channel that is not attached is dropped.
//
//   list(unit, items...)           list-directed: a leading blank, texts as
//                                  they are, every number preceded by a blank
//                                  (integers shortest, reals with nine
//                                  significant digits and always a decimal
//                                  point: 1. and 1.E+20), continued on a new
//                                  line before passing 80 columns.
//   fmt(unit, format, items...)    formatted from Fortran edit descriptors:
//                                  Iw, Iw.m, Fw.d, Ew.d, Gw.d, A, Aw, nX, '/',
//                                  quoted texts, repeat counts and groups,
//                                  with format reversion when items remain.
//
// Items are integers, reals, texts (const char*, std::string_view, char) and
// one-based views of integers or reals, which stand for all their elements in
// order.  Nothing here allocates.
#pragma once

#include <cstdio>
#include <string_view>

#include "common/span1.h"

namespace tess {

struct RecordItem {
  enum Kind { Int, Real, Text, Ints, Reals } kind;
  long long i = 0;
  double r = 0.0;
  std::string_view s;
  const int* ip = nullptr;
  const double* rp = nullptr;
  int count = 0;

  RecordItem(int v) : kind(Int), i(v) {}
  RecordItem(long v) : kind(Int), i(v) {}
  RecordItem(long long v) : kind(Int), i(v) {}
  RecordItem(double v) : kind(Real), r(v) {}
  RecordItem(const char* v) : kind(Text), s(v) {}
  RecordItem(std::string_view v) : kind(Text), s(v) {}
  RecordItem(char c) = delete;  // use CharItem: a char is a one-letter text
  RecordItem(Span1<const int> v) : kind(Ints), ip(v.data()), count(v.size()) {}
  RecordItem(Span1<int> v) : kind(Ints), ip(v.data()), count(v.size()) {}
  RecordItem(Span1<const double> v) : kind(Reals), rp(v.data()), count(v.size()) {}
  RecordItem(Span1<double> v) : kind(Reals), rp(v.data()), count(v.size()) {}
};

// A one-letter text item, e.g. the constraint type cstype(j).
inline std::string_view char_item(const char& c) { return std::string_view(&c, 1); }

// Attach channel `unit` to the file named `path` (created or truncated).
// Returns false when the file cannot be opened; the channel is then left
// detached.  Attaching an attached channel closes its old file first.
bool attach(int unit, const char* path);
// Attaches channel `unit` to the file named by the first `len` characters of
// `name` (len <= 0: all of it).  When the file cannot be opened, writes the
// record "Could not open \"name\"" to channel 0 and leaves the channel
// detached; the run goes on.
void fopen(int unit, const char* name, int len);
// Close the file on `unit` (channels 0 and 6 are never closed).
void detach(int unit);
// The stream behind `unit`, or nullptr when nothing is attached.
std::FILE* channel(int unit);
// Flush every attached channel.
void flush_channels();

// Build the text of a record into buf (lines separated by '\n', no final
// line break); returns its length, truncated to cap - 1.
int list_text(char* buf, int cap, const RecordItem* items, int nitems);
int fmt_text(char* buf, int cap, const char* format, const RecordItem* items, int nitems);

void list_items(int unit, const RecordItem* items, int nitems);
void fmt_items(int unit, const char* format, const RecordItem* items, int nitems);

template <class... T>
void list(int unit, const T&... items) {
  const RecordItem all[] = {RecordItem(items)..., RecordItem("")};
  list_items(unit, all, static_cast<int>(sizeof...(T)));
}

template <class... T>
void fmt(int unit, const char* format, const T&... items) {
  const RecordItem all[] = {RecordItem(items)..., RecordItem("")};
  fmt_items(unit, format, all, static_cast<int>(sizeof...(T)));
}

// End the process after an internal inconsistency: the message (which
// begins "ERROR", "STOP" or "malfunction") goes to standard output, every
// channel is flushed, the stop handler (if one is set) gets the message, and
// the process exits with status 0.  Nothing else in the program calls exit.
[[noreturn]] void stop_run(const char* message);
// The routine that stop_run hands its message to before the process ends:
// the driver's, which writes the solution file of an abandoned solve.  None
// by default; a stop inside the handler itself finds none.
using StopHandler = void (*)(const char* message);
void set_stop_handler(StopHandler handler);

}  // namespace tess
