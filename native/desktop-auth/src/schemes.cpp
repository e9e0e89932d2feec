/*
 * Picks the address out of a launch: the single argument after the program name must be valid
 * UTF-8, parse as a URL and carry one of the given schemes, else the result is empty.
 */
#include "auth/schemes.hpp"

#include <glib.h>

namespace quillon::auth {

std::optional<url::Url> recognise_launch_arguments(std::span<const std::string> argv,
                                                   std::span<const std::string> schemes) {
  if (argv.size() != 2) return std::nullopt;
  const std::string& argument = argv[1];
  if (!g_utf8_validate_len(argument.data(), argument.size(), nullptr)) return std::nullopt;
  auto parsed = url::parse(argument);
  if (!parsed) return std::nullopt;
  for (const auto& scheme : schemes) {
    if (parsed->scheme == scheme) return std::move(*parsed);
  }
  return std::nullopt;
}

}  // namespace quillon::auth
