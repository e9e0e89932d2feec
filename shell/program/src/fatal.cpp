/*
 * Turns a startup failure into one complete line, assembled in memory and handed to stderr in a
 * single call before the process ends.
 */
#include "program/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillon/build_settings.hpp"

namespace quillon::program {
namespace {

std::string failure_text(StartFailure failure) {
  switch (failure) {
    case StartFailure::run:
      return "error while running " + std::string(build::product_name) + " native app shell";
    case StartFailure::context:
      return "the generated application context failed during creation";
    case StartFailure::setup:
      return "Failed to setup app: error encountered during setup hook";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "error";
}

}  // namespace

void fatal(StartFailure failure, std::string_view reason) {
  std::string line(build::package_name);
  line += ": ";
  line += failure_text(failure);
  line += ": ";
  line += reason;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  // _Exit may leave stdio buffers unwritten, so the line is pushed out first.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace quillon::program
