// The application context: everything the program fixes at build time,
// built once at start-up and read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_config/access_policy.hpp"
#include "shell_config/page_table.hpp"

namespace quillon::config {

struct Identity {
  std::string product_name;
  std::string version_text;  // the build's version, e.g. "0.1.49"
  std::string identifier;
  std::string description;  // the about box's line under the name
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One window of the window list: what the window shell applies when it
// creates it. Everything else about the window is the shell's own: it is
// resizable and decorated, shown and given the focus, with the web
// inspector off.
struct WindowConfig {
  std::string label;
  // The launch page: an embedded page, e.g. "index.html".
  std::string start_page;
  // The remote page the window opens, e.g. "https://tech.quillon.example/":
  // it loads at once, while the launch page shows above it until it has
  // drawn.
  std::string remote_page;
  std::string title;
  Size inner_size;  // the default size; none when 0 x 0
  std::optional<Size> min_inner_size;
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
  // The URL scheme of the sign-in hand-off ("quillon"), registered with the
  // desktop; empty when the program has none.
  std::string url_scheme;
  PageTable pages;
  Icon icon;
  AccessPolicy policy;
};

}  // namespace quillon::config
