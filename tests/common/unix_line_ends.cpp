// Windows test programs write "\n", not "\r\n": ctest reads the list of their
// tests through wine, and would otherwise take each "\r" as part of a name.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

[[maybe_unused]] const int kStdoutBinary = _setmode(_fileno(stdout), _O_BINARY);

}  // namespace
