// Opening a numbered output channel on a named file.
#include <cstring>

#include "common/records.h"

namespace tess {

// fopen: attaches channel unit to the file named by name(1..len) (len <= 0:
// the whole text); a failure is reported on channel 0 and the run goes on.
void fopen(int unit, const char* name, int len) {
  char path[4096];
  int l = static_cast<int>(std::strlen(name));
  if (len > 0 && len < l) l = len;
  if (l > static_cast<int>(sizeof path) - 1) l = static_cast<int>(sizeof path) - 1;
  std::memcpy(path, name, static_cast<size_t>(l));
  path[l] = '\0';
  if (!attach(unit, path)) list(0, "Could not open \"", std::string_view(path), "\"");
}

}  // namespace tess
