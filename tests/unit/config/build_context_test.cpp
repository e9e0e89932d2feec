// The embedded application context: window, plugin configuration, page
// table and icon as the program is built.
#include <gtest/gtest.h>

#include <cstdint>

#include "built_context.hpp"
#include "quillon/build_settings.hpp"

namespace {

using namespace quillon::config;

const AppContext& context() { return quillon::test::built_context(); }

TEST(BuildContext, describes_exactly_the_main_window) {
  ASSERT_EQ(context().windows.size(), 1u);
  const WindowConfig& w = context().windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_FALSE(w.create_at_start);
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(w.title, "Quillon Technician");
  EXPECT_EQ(w.inner_size, (Size{1280, 860}));
  EXPECT_EQ(w.min_inner_size, (Size{390, 720}));
  EXPECT_FALSE(w.max_inner_size);
  EXPECT_FALSE(w.position);
  EXPECT_FALSE(w.centered);
  for (bool on : {w.resizable, w.maximizable, w.minimizable, w.closable, w.decorated, w.visible, w.focused,
                  w.focusable, w.file_drop_enabled, w.link_previews_enabled})
    EXPECT_TRUE(on);
  for (bool off : {w.fullscreen, w.maximized, w.always_on_top, w.always_on_bottom, w.transparent, w.skip_taskbar,
                   w.content_protected, w.visible_on_all_workspaces})
    EXPECT_FALSE(off);
  EXPECT_FALSE(w.theme);
  EXPECT_FALSE(w.background_colour);
  EXPECT_FALSE(w.developer_tools);
}

TEST(BuildContext, configures_the_deep_link_scheme) {
  EXPECT_EQ(context().plugins.dump(), R"({"deep-link":{"desktop":{"schemes":["quillon"]}}})");
}

TEST(BuildContext, embeds_the_four_launch_page_files_compressed) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : context().pages) {
    keys.push_back(key);
    EXPECT_GT(entry.size, 0u) << key;
    EXPECT_TRUE(brotli_decompress(entry.compressed, entry.size)) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/quillon-badge.png", "/index.html", "/main.js", "/styles.css"}));
}

TEST(BuildContext, carries_the_window_icon_as_32_by_32_rgba) {
  const Icon& icon = context().icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto pixel = [&](int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(icon.rgba.data()) + (y * 32 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Rows run top to bottom, RGBA order: transparent corners, the white left
  // half and the red right half of the shield.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(9, 14), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(22, 14), (std::array<int, 4>{0xc4, 0x16, 0x1c, 255}));
}

}  // namespace
