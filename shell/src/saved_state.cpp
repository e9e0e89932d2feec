/*
 * Converts window states to and from JSON text, keyed by window label under "windows". Reading is
 * lenient: an unusable value is dropped and its neighbours are kept, while text without a usable
 * "windows" object gives an empty state, not an error.
 */
#include "shell/saved_state.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "standards/json.hpp"

namespace quillon::shell::saved_state {
namespace {

std::optional<int> side(const nlohmann::json& window, const char* key) {
  const auto found = window.find(key);
  if (found == window.end() || !found->is_number_integer()) return std::nullopt;
  // Compared as long long before narrowing: 4294967297 cast straight to int would come out as 1. A
  // fraction such as 800.0 has already been refused above.
  const auto value = found->get<long long>();
  if (value < 1 || value > max_window_side) return std::nullopt;
  return static_cast<int>(value);
}

WindowState read_window(const nlohmann::json& window) {
  WindowState out;
  const auto width = side(window, "width");
  const auto height = side(window, "height");
  // Both sides or neither: width 800 with height 0 leaves both unset.
  if (width && height) {
    out.width = width;
    out.height = height;
  }
  if (const auto maximized = window.find("maximized"); maximized != window.end() && maximized->is_boolean()) {
    out.maximized = maximized->get<bool>();
  }
  // Whole numbers count too, so 1 reads as 1.0; zero and negative levels leave the zoom unset.
  if (const auto zoom = window.find("zoom"); zoom != window.end() && zoom->is_number()) {
    const double level = zoom->get<double>();
    if (std::isfinite(level) && level > 0) out.zoom = level;
  }
  return out;
}

}  // namespace

SavedState parse(std::string_view text) {
  SavedState out;
  const auto document = json::parse(text);
  if (!document || !document->is_object()) return out;
  const auto windows = document->find("windows");
  if (windows == document->end() || !windows->is_object()) return out;
  for (const auto& [label, window] : windows->items()) {
    if (window.is_object()) out.windows.emplace(label, read_window(window));
  }
  return out;
}

std::string serialize(const SavedState& state) {
  nlohmann::json windows = nlohmann::json::object();
  for (const auto& [label, window] : state.windows) {
    nlohmann::json entry = nlohmann::json::object();
    // A lone side is not written, since read_window would ignore it.
    if (window.width && window.height) {
      entry["width"] = *window.width;
      entry["height"] = *window.height;
    }
    entry["maximized"] = window.maximized;
    if (window.zoom) entry["zoom"] = *window.zoom;
    windows[label] = std::move(entry);
  }
  return nlohmann::json{{"windows", std::move(windows)}}.dump(2) + "\n";
}

}  // namespace quillon::shell::saved_state
