#include "auth/schemes.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace quillon::auth {
namespace {

// The "schemes" member, or null when any step on the way is missing or of
// the wrong kind.
const nlohmann::json* schemes_member(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return nullptr;
  const auto entry = plugins.find("deep-link");
  if (entry == plugins.end() || !entry->is_object()) return nullptr;
  const auto desktop = entry->find("desktop");
  if (desktop == entry->end() || !desktop->is_object()) return nullptr;
  const auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return nullptr;
  return &*schemes;
}

}  // namespace

std::vector<std::string> configured_schemes(const nlohmann::json& plugins) {
  std::vector<std::string> names;
  if (const auto* schemes = schemes_member(plugins)) {
    for (const auto& element : *schemes) {
      if (element.is_string()) names.push_back(element.get<std::string>());
    }
  }
  return names;
}

std::optional<std::string> first_scheme(const nlohmann::json& plugins) {
  const auto* schemes = schemes_member(plugins);
  if (schemes == nullptr || schemes->empty() || !schemes->front().is_string()) return std::nullopt;
  return schemes->front().get<std::string>();
}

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
