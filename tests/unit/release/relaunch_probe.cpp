// A stand-in program for the relaunch test: it records how it was started
// and, when it has arguments, relaunches itself the way the program does.
#include <cstdio>
#include <cstdlib>

#include "release_update/install.hpp"

int main(int argc, char**) {
  if (const char* log = std::getenv("QUILLON_RELAUNCH_LOG")) {
    if (std::FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "argc=%d\n", argc);
      std::fclose(out);
    }
  }
  if (argc > 1) quillon::release::relaunch_app();
  return 0;
}
