/*
 * Makes a launch's arguments and working directory fit for the bus, putting empty strings for
 * invalid UTF-8.
 */
#include <unistd.h>

#include <glib.h>

#include <cerrno>

#include "single_instance/single_instance.hpp"

namespace quillon::single_instance {

std::vector<std::string> forwardable_arguments(std::span<const std::string> argv) {
  std::vector<std::string> forwarded;
  forwarded.reserve(argv.size());
  for (const auto& arg : argv) {
    // The check by explicit length also fails an embedded NUL byte.
    const bool text = g_utf8_validate_len(arg.data(), arg.size(), nullptr);
    forwarded.push_back(text ? arg : std::string());
  }
  return forwarded;
}

std::string forwardable_working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    // Paths are bounded by PATH_MAX on Linux; stop growing well past it.
    if (errno != ERANGE || buffer.size() >= (1u << 16)) return "";
    // ERANGE means too small: 256 doubles until 65536 bytes also fail.
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the NUL padding behind the path.
  buffer.resize(buffer.find('\0'));
  return g_utf8_validate(buffer.c_str(), -1, nullptr) ? buffer : "";
}

}  // namespace quillon::single_instance
