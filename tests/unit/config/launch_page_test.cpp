// The launch page as the program serves it: the decompressed document, the
// style rules its layout rests on, and its badge.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon/build_settings.hpp"
#include "test_support/built_context.hpp"

namespace {

using namespace quillon::config;

const std::string origin(quillon::build::workspace_origin);

std::string served(std::string_view path, std::string_view expected_type) {
  auto page = serve_page(quillon::test::built_context().pages, path);
  if (!page) {
    ADD_FAILURE() << path << ": " << page.error();
    return {};
  }
  EXPECT_EQ(page->content_type, expected_type) << path;
  return page->body;
}

// A parsed HTML document and a few ways to look into it.
class Html {
 public:
  explicit Html(const std::string& text)
      : doc_(htmlReadMemory(text.data(), static_cast<int>(text.size()), "index.html", "utf-8",
                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
  ~Html() { xmlFreeDoc(doc_); }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  xmlNode* root() const { return xmlDocGetRootElement(doc_); }

  static std::vector<xmlNode*> children(const xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
  }
  static std::string name(const xmlNode* node) { return node ? reinterpret_cast<const char*>(node->name) : ""; }
  static std::optional<std::string> attr(const xmlNode* node, const char* attribute) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attribute));
    if (!value) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
  }
  static std::string text(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
  }
  static xmlNode* child(const xmlNode* node, std::string_view tag) {
    for (xmlNode* c : children(node))
      if (name(c) == tag) return c;
    return nullptr;
  }

 private:
  xmlDoc* doc_;
};

using Attrs = std::vector<std::pair<const char*, std::string>>;

void expect_element(const xmlNode* node, std::string_view tag, const Attrs& attrs,
                    std::optional<std::string> text = std::nullopt) {
  ASSERT_NE(node, nullptr) << "missing <" << tag << ">";
  EXPECT_EQ(Html::name(node), tag);
  for (const auto& [attribute, value] : attrs) EXPECT_EQ(Html::attr(node, attribute), value) << tag << " " << attribute;
  if (text) {
    EXPECT_EQ(Html::text(node), *text) << tag;
  }
}

TEST(LaunchPage, is_an_html5_document_in_english_with_the_required_head) {
  const std::string text = served("/", "text/html; charset=utf-8");
  EXPECT_TRUE(text.starts_with("<!doctype html>") || text.starts_with("<!DOCTYPE html>")) << text.substr(0, 20);
  Html html(text);
  expect_element(html.root(), "html", {{"lang", "en"}});
  const auto head = Html::children(Html::child(html.root(), "head"));
  // No connection hint to the workspace: the window's view asks for the
  // workspace at once, beside this page, and with the hint here the
  // workspace's load came later.
  ASSERT_EQ(head.size(), 5u);
  expect_element(head[0], "meta", {{"charset", "utf-8"}});
  expect_element(head[1], "meta",
                 {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1, viewport-fit=cover"}});
  expect_element(head[2], "meta", {{"name", "theme-color"}, {"content", "#071936"}});
  expect_element(head[3], "title", {}, "Quillon Technician");
  expect_element(head[4], "link", {{"rel", "stylesheet"}, {"href", "./styles.css"}});
}

TEST(LaunchPage, shows_the_badge_the_heading_and_the_status_line) {
  Html html(served("/index.html", "text/html; charset=utf-8"));
  // The page has no script: the window loads the workspace beside it.
  const auto body = Html::children(Html::child(html.root(), "body"));
  ASSERT_EQ(body.size(), 1u);
  expect_element(body[0], "main", {{"class", "launch-shell"}, {"aria-labelledby", "launch-title"}});
  const auto content = Html::children(body[0]);
  ASSERT_EQ(content.size(), 5u);
  expect_element(content[0], "img", {{"class", "brand-mark"}, {"src", "./assets/quillon-badge.png"}, {"alt", ""}});
  expect_element(content[1], "p", {{"class", "eyebrow"}}, "Quillon Technician");
  expect_element(content[2], "h1", {{"id", "launch-title"}}, "Opening technician workspace");
  // The status ends in the one character U+2026, not three full stops.
  expect_element(content[3], "p", {{"class", "launch-status"}, {"aria-live", "polite"}},
                 "Resuming your secure workspace session\u2026");
  expect_element(content[4], "noscript", {});

  const auto fallback = Html::children(content[4]);
  ASSERT_EQ(fallback.size(), 2u);
  expect_element(fallback[0], "p", {{"class", "launch-error"}},
                 "JavaScript is required to open the technician workspace.");
  expect_element(fallback[1], "a", {{"href", origin + "/"}}, "Open technician workspace");
}

// "selector" -> declarations, in file order, white space collapsed.
using Rules = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

std::string collapse(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Rules parse_css(std::string_view css) {
  Rules rules;
  std::size_t at = 0;
  while (true) {
    const auto open = css.find('{', at);
    if (open == std::string_view::npos) break;
    const auto close = css.find('}', open);
    rules.emplace_back(collapse(css.substr(at, open - at)), std::vector<std::pair<std::string, std::string>>{});
    std::string_view body = css.substr(open + 1, close - open - 1);
    while (!body.empty()) {
      const auto end = std::min(body.find(';'), body.size());
      const std::string declaration = collapse(body.substr(0, end));
      body.remove_prefix(std::min(end + 1, body.size()));
      if (declaration.empty()) continue;
      const auto colon = declaration.find(':');
      rules.back().second.emplace_back(collapse(declaration.substr(0, colon)), collapse(declaration.substr(colon + 1)));
    }
    at = close + 1;
  }
  return rules;
}

// The value a selector's rules give a property: the last declaration of it
// in any rule whose selector list holds that selector; empty when none does.
std::string declared(const Rules& rules, std::string_view selector, std::string_view property) {
  std::string value;
  for (const auto& [selectors, declarations] : rules) {
    bool listed = false;
    for (std::size_t at = 0; at <= selectors.size();) {
      const auto comma = std::min(selectors.find(',', at), selectors.size());
      listed = listed || collapse(std::string_view(selectors).substr(at, comma - at)) == selector;
      at = comma + 1;
    }
    if (!listed) continue;
    for (const auto& [name, given] : declarations)
      if (name == property) value = given;
  }
  return value;
}

// The arguments of a CSS function such as clamp(...), white space trimmed.
std::vector<std::string> arguments_of(std::string_view function, const std::string& value) {
  const std::string open = std::string(function) + "(";
  if (!value.starts_with(open) || !value.ends_with(")")) return {};
  std::vector<std::string> out;
  std::string_view inner = std::string_view(value).substr(open.size(), value.size() - open.size() - 1);
  for (std::size_t at = 0; at <= inner.size();) {
    const auto comma = std::min(inner.find(',', at), inner.size());
    out.push_back(collapse(inner.substr(at, comma - at)));
    if (out.back().starts_with(' ')) out.back().erase(0, 1);
    at = comma + 1;
  }
  return out;
}

// What the page's look rests on, rather than the style sheet as written: one
// centred column in any window from the smallest the window allows, and the
// colours a user sees first. The window's own tests look for the background
// and the eyebrow's red on the screen to tell the launch page from the
// workspace.
TEST(LaunchPage, styles_one_centred_column_in_its_colours) {
  const Rules rules = parse_css(served("/styles.css", "text/css"));
  struct Fact {
    const char* selector;
    const char* property;
    const char* value;
  };
  const Fact facts[] = {
      // The content sits in the middle of the window, which it fills
      // without a scroll bar of its own.
      {"body", "display", "grid"},
      {"body", "place-items", "center"},
      {"body", "min-height", "100vh"},
      {"body", "margin", "0"},
      {"*", "box-sizing", "border-box"},
      // One column, never wider than the window, its lines centred.
      {".launch-shell", "width", "min(100%, 520px)"},
      {".launch-shell", "display", "grid"},
      {".launch-shell", "justify-items", "center"},
      {".launch-shell", "text-align", "center"},
      // The colours.
      {":root", "background", "#f4f7fb"},
      {":root", "color", "#071936"},
      {".eyebrow", "color", "#c4161c"},
      {".eyebrow", "text-transform", "uppercase"},
      {".launch-status", "color", "#516079"},
  };
  for (const Fact& fact : facts)
    EXPECT_EQ(declared(rules, fact.selector, fact.property), fact.value) << fact.selector << " " << fact.property;
  // The page's own background is a faint shade over the same colour.
  EXPECT_TRUE(declared(rules, "body", "background").ends_with(", #f4f7fb")) << declared(rules, "body", "background");
  // The badge is never smaller than 88 pixels nor larger than 124, and square.
  for (const char* side : {"width", "height"}) {
    const auto bounds = arguments_of("clamp", declared(rules, ".brand-mark", side));
    ASSERT_EQ(bounds.size(), 3u) << side << ": " << declared(rules, ".brand-mark", side);
    EXPECT_EQ(bounds[0], "88px") << side;
    EXPECT_EQ(bounds[2], "124px") << side;
  }
  EXPECT_EQ(declared(rules, ".brand-mark", "width"), declared(rules, ".brand-mark", "height"));
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

TEST(LaunchPage, shows_a_512_pixel_rgba_shield_badge) {
  const std::string png = served("/assets/quillon-badge.png", "image/png");
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
  ASSERT_EQ(spng_set_png_buffer(ctx.get(), png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  EXPECT_EQ(ihdr.width, 512u);
  EXPECT_EQ(ihdr.height, 512u);
  EXPECT_EQ(ihdr.bit_depth, 8);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(ihdr.interlace_method, SPNG_INTERLACE_NONE);

  std::vector<std::uint8_t> pixels(512 * 512 * 4);
  ASSERT_EQ(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, 0), 0);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &pixels[(y * 512 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0)[3], 0) << "transparent background";
  EXPECT_EQ(at(511, 511)[3], 0) << "transparent background";
  EXPECT_EQ(at(150, 250), (std::array<int, 4>{255, 255, 255, 255})) << "white left half";
  EXPECT_EQ(at(360, 250), (std::array<int, 4>{0xc4, 0x16, 0x1c, 255})) << "red right half";
  EXPECT_EQ(at(66, 250), (std::array<int, 4>{0x07, 0x19, 0x36, 255})) << "navy outline";
  EXPECT_EQ(at(446, 250), (std::array<int, 4>{0x07, 0x19, 0x36, 255})) << "navy outline";
}

}  // namespace
