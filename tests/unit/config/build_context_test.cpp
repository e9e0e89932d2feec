// The embedded application context as the program is built: the launch
// page's files as the window serves them, and the icon.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "quillon/build_settings.hpp"
#include "test_support/built_context.hpp"

namespace {

using namespace quillon::config;

const AppContext& context() { return quillon::test::built_context(); }

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The launch page folder of the source tree, from which the build embeds.
const std::filesystem::path dist = std::filesystem::path(QUILLON_SOURCE_DIR) / "dist";

// Every file the launch page asks for is in the page table and served as
// itself: a file left out of the build would be answered with the launch
// page (the fallback), and the window would show a page without its styles
// or its badge.
TEST(BuildContext, serves_every_file_the_launch_page_refers_to) {
  const std::string document = file_bytes(dist / "index.html");
  ASSERT_FALSE(document.empty());
  const std::regex reference(R"re((?:src|href)="\./([^"]+)")re");
  const std::map<std::string, std::string> types = {
      {".css", "text/css"}, {".js", "text/javascript"}, {".png", "image/png"}, {".html", "text/html; charset=utf-8"}};
  int found = 0;
  for (std::sregex_iterator it(document.begin(), document.end(), reference), end; it != end; ++it, ++found) {
    const std::string key = "/" + (*it)[1].str();
    auto served = serve_page(context().pages, key);
    ASSERT_TRUE(served) << key << ": " << served.error();
    EXPECT_EQ(served->key, key) << "answered by another file";
    EXPECT_EQ(served->content_type, types.at(std::filesystem::path(key).extension().string())) << key;
  }
  EXPECT_GE(found, 2) << "the page names its style sheet and badge";
}

// What the window serves is the launch page folder as it is now, byte for
// byte once the build has filled in the workspace origin, and nothing else.
TEST(BuildContext, embeds_each_file_as_the_launch_page_folder_holds_it) {
  ASSERT_FALSE(context().pages.empty());
  for (const auto& [key, entry] : context().pages) {
    const auto source = dist / key.substr(1);
    ASSERT_TRUE(std::filesystem::is_regular_file(source)) << key << " has no file in dist/";
    std::string expected = file_bytes(source);
    const std::string placeholder = "@QUILLON_WORKSPACE_ORIGIN@";
    for (auto at = expected.find(placeholder); at != std::string::npos; at = expected.find(placeholder, at))
      expected.replace(at, placeholder.size(), quillon::build::workspace_origin);
    auto served = serve_page(context().pages, key);
    ASSERT_TRUE(served) << key << ": " << served.error();
    EXPECT_EQ(served->body, expected) << key;
    EXPECT_EQ(entry.size, expected.size()) << key;
  }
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
