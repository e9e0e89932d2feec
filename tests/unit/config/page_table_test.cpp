// Serving embedded pages: the lookup with its fallbacks, the content types
// and the Brotli decoding with its checks.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "shell_config/page_table.hpp"

namespace {

using namespace quillon::config;

// The encoder gets a buffer of its own worst-case size plus 64 bytes, so running out of room
// should not be what makes it fail. A failed call is recorded by EXPECT_TRUE, but the helper still
// returns.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 64, '\0');
  // In and out value: the capacity when the call starts, the number of bytes written when it
  // returns.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  // Without this cut the unused zero bytes would stay behind the stream, and decoding is expected
  // to refuse trailing bytes.
  out.resize(size);
  return out;
}

// A table whose every entry holds its own key as content, so a test can see
// which entry answered.
class PageTableTest : public ::testing::Test {
 protected:
  // An entry pairs the compressed bytes with the size of the text before compression, here the
  // length of the key: 11 for "/index.html".
  PageTableTest() {
    static constexpr std::string_view keys[] = {"/index.html", "/main.js",         "/styles.css", "/assets/badge.png",
                                                "/help.html",  "/docs/index.html", "/guide.html", "/guide/index.html"};
    // All strings are stored before the first entry is built from one. Building entries in this
    // loop would let a growing vector move strings that earlier entries were made from.
    for (std::string_view key : keys) storage_.push_back(compress(std::string(key)));
    for (std::size_t i = 0; i < std::size(keys); ++i)
      table_.emplace(std::string(keys[i]), PageEntry{storage_[i], keys[i].size()});
  }
  // Declared before the table, so it is destroyed after it and the compressed bytes outlive the
  // entries.
  std::vector<std::string> storage_;
  PageTable table_;
};

TEST_F(PageTableTest, resolves_request_paths_with_the_fallbacks_in_order) {
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  // Of these requests only "/guide" has both a ".html" and an "/index.html" entry, so it alone
  // fixes the order of the two fallbacks. "/help" and "/docs" each reach one of them.
  for (const auto& c : {
           Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/index.html", "/index.html"},
           Case{"index.html", "/index.html"}, Case{"/main.js", "/main.js"},
           Case{"/assets/badge.png", "/assets/badge.png"}, Case{"/help", "/help.html"},  // path + ".html"
           Case{"/docs", "/docs/index.html"},                                            // path + "/index.html"
           Case{"/guide", "/guide.html"},    // ".html" comes before "/index.html"
           Case{"/docs/", "/index.html"},    // "docs/" + "/index.html" is no key
           Case{"/mian.js", "/index.html"},  // a mistyped name gets the launch page
           Case{"/assets", "/index.html"},   // a folder without an index
           Case{"/assets/", "/index.html"}, Case{"//index.html", "/index.html"},  // only one leading "/" is removed
           Case{"/../index.html", "/index.html"},                                 // keys are looked up, never files
       }) {
    const auto key = resolve_page(table_, c.request);
    ASSERT_TRUE(key) << c.request;
    EXPECT_EQ(*key, c.key) << c.request;
  }
}

TEST_F(PageTableTest, serves_the_decompressed_bytes_with_their_content_type) {
  struct Case {
    std::string_view request;
    std::string_view body;
    std::string_view type;
  };
  // The type follows the entry that answered, not the request: "/nothing.css" falls back to the
  // launch page and is served as HTML.
  for (const auto& c :
       {Case{"/", "/index.html", "text/html; charset=utf-8"}, Case{"/main.js", "/main.js", "text/javascript"},
        Case{"/styles.css", "/styles.css", "text/css"}, Case{"/assets/badge.png", "/assets/badge.png", "image/png"},
        Case{"/nothing.css", "/index.html", "text/html; charset=utf-8"}}) {
    const auto page = serve_page(table_, c.request);
    ASSERT_TRUE(page) << c.request << ": " << page.error();
    EXPECT_EQ(page->body, c.body);
    EXPECT_EQ(page->content_type, c.type);
  }
}

// The error quotes the request as it came in, with its leading "/", and not the launch page that
// was missing too.
TEST(PageTable, fails_when_not_even_the_launch_page_exists) {
  const PageTable empty;
  const auto key = resolve_page(empty, "/anything");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Embedded page /anything not found");
}

TEST(PageTable, refuses_damaged_or_oversized_data) {
  const std::string text = "hello, embedded page";
  const std::string good = compress(text);
  // The undamaged stream must decode first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(brotli_decompress(good, text.size()));
  EXPECT_EQ(*brotli_decompress(good, text.size()), text);

  struct Case {
    std::string_view what;
    std::string data;
    std::size_t expected;
    std::size_t limit;
  };
  // The text has 20 characters, so the recorded sizes tried are 19 and 21, and the last case pairs
  // the right size with a limit of 19. Each case spoils one thing and leaves the rest valid.
  const std::vector<Case> cases = {
      {"recorded size too small", good, text.size() - 1, max_page_bytes},
      {"recorded size too large", good, text.size() + 1, max_page_bytes},
      {"truncated stream", good.substr(0, good.size() / 2), text.size(), max_page_bytes},
      {"trailing bytes", good + "xx", text.size(), max_page_bytes},
      {"not Brotli at all", std::string(16, '\xff'), text.size(), max_page_bytes},
      {"over the limit", good, text.size(), text.size() - 1},
  };
  for (const auto& c : cases) EXPECT_FALSE(brotli_decompress(c.data, c.expected, c.limit)) << c.what;
}

TEST(PageTable, types_files_by_their_extension) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // The last extension decides: "/x.html.gz" counts as ".gz", not as HTML. An unknown extension
  // and a missing one both give the general binary type.
  for (const auto& c : {Case{"/index.html", "text/html; charset=utf-8"}, Case{"/a/b.js", "text/javascript"},
                        Case{"/styles.css", "text/css"}, Case{"/x.png", "image/png"},
                        Case{"/README", "application/octet-stream"}, Case{"/x.html.gz", "application/octet-stream"}})
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
