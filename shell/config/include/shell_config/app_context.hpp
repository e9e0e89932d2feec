// The application context: everything the program fixes at build time,
// built once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell_config/access_policy.hpp"
#include "shell_config/page_table.hpp"
#include "standards/semver.hpp"

namespace quillon::config {

struct Identity {
  std::string product_name;
  std::string version_text;  // as written, e.g. "0.1.49"
  semver::Version version;   // the same, parsed
  std::string identifier;
  std::string description;  // the about box's line under the name
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
  int x = 0;
  int y = 0;
};

// One window of the window list. Settings left unset take the window
// shell's defaults.
struct WindowConfig {
  std::string label;
  bool create_at_start = false;
  std::string start_page;  // an embedded page, e.g. "index.html"
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<Position> position;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool transparent = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  std::optional<std::string> theme;
  std::optional<std::string> background_colour;
  std::optional<bool> developer_tools;
  bool file_drop_enabled = true;
  bool link_previews_enabled = true;
};

// The window icon: raw RGBA pixels, rows top to bottom, 4 bytes a pixel.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view rgba;  // static storage, width * height * 4 bytes
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  nlohmann::json plugins;  // keyed by component name
  PageTable pages;
  Icon icon;
  AccessPolicy policy;
};

}  // namespace quillon::config
