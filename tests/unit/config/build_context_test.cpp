// The embedded application context: the page table and the icon as the
// program is built.
#include <gtest/gtest.h>

#include <cstdint>

#include "quillon/build_settings.hpp"
#include "test_support/built_context.hpp"

namespace {

using namespace quillon::config;

const AppContext& context() { return quillon::test::built_context(); }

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
