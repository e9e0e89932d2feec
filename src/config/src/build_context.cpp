/*
 * Gathers the data compiled into the program into one AppContext. Small helpers each make a part
 * and build_context() joins them. Only the icon and the access policy can fail, and either error
 * is returned at once instead of a half-filled context.
 */
#include "embedded_config/build_context.hpp"

#include <string>

#include "embedded_icon.hpp"
#include "embedded_pages.hpp"
#include "quillon/build_settings.hpp"
#include "shell_config/names.hpp"

namespace quillon::config {

namespace {

constexpr std::uint32_t icon_side = 32;

Identity identity() {
  return Identity{
      .product_name = std::string(build::product_name),
      .version_text = std::string(build::version),
      .identifier = std::string(build::app_identifier),
      .description = "Quillon native web app shell",
  };
}

// The one window, which the setup hook creates.
WindowConfig main_window() {
  // The access policy also appends a path to this origin, so the origin must not end in a slash.
  return WindowConfig{
      .label = std::string(main_window_label),
      .start_page = "index.html",
      .remote_page = std::string(build::workspace_origin) + "/",
      .title = "Quillon Technician",
      .inner_size = {1280, 860},
      .min_inner_size = Size{390, 720},
  };
}

PageTable pages() {
  PageTable table;
  for (const auto& file : embedded_pages::files) table.emplace(file.key, PageEntry{file.data, file.size});
  return table;
}

Result<Icon> icon() {
  const auto& file = embedded_icon::_32x32_png;
  // 32 x 32 pixels of four bytes make 4096 bytes; matching sides alone would not prove the pixel
  // data complete.
  if (file.width != icon_side || file.height != icon_side || file.data.size() != icon_side * icon_side * 4)
    return fail("the embedded window icon is not 32 x 32 RGBA pixels");
  return Icon{file.width, file.height, file.data};
}

}  // namespace

Result<AppContext> build_context() {
  AppContext context;
  context.identity = identity();
  // Setup opens the first entry and fails on an empty list, so this window must stay in front.
  context.windows.push_back(main_window());
  context.url_scheme = "quillon";
  context.pages = pages();
  context.icon = QUILLON_TRY(icon());
  context.policy = QUILLON_TRY(build_access_policy());
  return context;
}

}  // namespace quillon::config
