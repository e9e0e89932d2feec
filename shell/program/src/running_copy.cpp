#include "program/running_copy.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace quillon::program {
namespace {

// What the kernel adds to the link of an executable whose file was removed
// or replaced after it started.
constexpr std::string_view deleted_suffix = " (deleted)";

std::filesystem::path running_executable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return {};
  // A file whose name really ends that way is still there to run.
  if (path.ends_with(deleted_suffix) && ::access(path.c_str(), X_OK) != 0) {
    path.resize(path.size() - deleted_suffix.size());
  }
  return path;
}

}  // namespace

std::filesystem::path RunningCopy::launch_file() const {
  if (appimage && !appimage->empty()) return *appimage;
  return executable;
}

RunningCopy running_copy() {
  RunningCopy copy;
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr) copy.appimage = appimage;
  copy.executable = running_executable();
  return copy;
}

}  // namespace quillon::program
