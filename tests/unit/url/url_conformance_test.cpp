// Runs every case of the URL Standard's own test data (urltestdata.json)
// against our parser: each case is its own test. The data lives in this
// repository, under tests/data/url/ (its SOURCE file says where it comes
// from); a missing or unreadable file fails the suite, it never skips it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "standards/url.hpp"

namespace {

using quillon::url::Url;

const std::string data_path = QUILLON_SOURCE_DIR "/tests/data/url/urltestdata.json";

// The cases where libidn2 2.3 gives a different answer from UTS #46 as the
// URL Standard applies it, each with the reason.
// libidn2 applies the IDNA2008 code point rules when it looks a name up;
// UTS #46 keeps some code points valid that IDNA2008 disallows (its "NV8"
// status), and libidn2 refuses those.
const std::map<std::string, std::string> idna_differences = {
    {"ftp://%e2%98%83",
     "U+2603 SNOWMAN is valid in UTS #46 (NV8: not valid in IDNA2008); libidn2 refuses it as IDNA2008 disallowed"},
    {"https://%e2%98%83",
     "U+2603 SNOWMAN is valid in UTS #46 (NV8: not valid in IDNA2008); libidn2 refuses it as IDNA2008 disallowed"},
};

struct Case {
  std::size_t index = 0;
  std::string input;
  std::optional<std::string> base;
  nlohmann::json expected;
};

// JSON text may carry lone UTF-16 surrogates ("\uD800"), which a script
// would turn into U+FFFD before calling the parser (strings reach the URL
// parser as scalar values). The JSON reader refuses lone surrogates, so
// replace them with "\uFFFD" first; proper surrogate pairs stay as they are.
std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&text](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    return static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const auto unit = unit_at(i);
    if (!unit) {  // Another escape: copy it whole so "\\u" is not misread.
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto next = unit_at(i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
      out += "\\uFFFD";
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

// Shows a case by its input and base in test output.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << "\" against " << c.base.value_or("no base"); }

// The cases of the data file, or why it could not be read.
struct Data {
  std::vector<Case> cases;
  std::string error;
};

Data read_data(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{}, "cannot read " + path};
  std::stringstream text;
  text << file.rdbuf();
  std::vector<Case> cases;
  try {
    const auto data = nlohmann::json::parse(replace_lone_surrogates(text.str()));
    if (!data.is_array()) return {{}, path + " is not a JSON array"};
    for (const auto& entry : data) {
      if (!entry.is_object()) continue;  // Comments between the cases.
      Case c;
      c.index = cases.size();
      c.input = entry.at("input").get<std::string>();
      if (entry.contains("base") && entry.at("base").is_string()) c.base = entry.at("base").get<std::string>();
      c.expected = entry;
      cases.push_back(std::move(c));
    }
  } catch (const std::exception& e) {
    // Thrown while the tests are being registered, the error would end the
    // program before any test could report it.
    return {{}, path + ": " + e.what()};
  }
  if (cases.empty()) return {{}, path + " holds no cases"};
  return {std::move(cases), ""};
}

const Data& data() {
  static const Data loaded = read_data(data_path);
  return loaded;
}

std::string test_name(const testing::TestParamInfo<Case>& info) {
  std::string name = "case_" + std::to_string(info.param.index);
  std::string tail;
  for (char c : info.param.input) {
    if (tail.size() >= 32) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) tail.push_back(c);
  }
  return tail.empty() ? name : name + "_" + tail;
}

std::string search_of(const std::optional<std::string>& part, char mark) {
  return part && !part->empty() ? std::string(1, mark) + *part : std::string();
}

// The differences between the parse result and the expected members, as
// one readable text; empty when everything agrees.
std::string differences(const Case& c) {
  std::optional<Url> base;
  bool base_failed = false;
  if (c.base) {
    auto parsed_base = quillon::url::parse(*c.base);
    if (parsed_base) {
      base = *parsed_base;
    } else {
      base_failed = true;
    }
  }
  const auto result = base_failed ? quillon::Result<Url>(quillon::fail("Invalid URL"))
                                  : quillon::url::parse(c.input, base ? &*base : nullptr);
  const bool expect_failure = c.expected.value("failure", false);
  if (expect_failure) return result ? "expected failure, got " + result->href() : "";
  if (!result) return "expected " + c.expected.at("href").get<std::string>() + ", got failure";
  const Url& url = *result;
  const std::string port = url.port ? std::to_string(*url.port) : "";
  const std::string hostname = url.host.value_or("");
  const std::map<std::string, std::string> actual = {
      {"href", url.href()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.pathname()},
      {"search", search_of(url.query, '?')},
      {"hash", search_of(url.fragment, '#')},
      {"origin", url.origin()},
  };
  std::string text;
  for (const auto& [key, value] : actual) {
    if (!c.expected.contains(key)) continue;
    const auto want = c.expected.at(key).get<std::string>();
    if (want != value) text += key + ": expected \"" + want + "\", got \"" + value + "\"\n";
  }
  return text;
}

// Without the data there are no cases below, so this test is what fails.
TEST(UrlConformanceData, is_read_from_the_repository) {
  EXPECT_EQ(data().error, "");
  EXPECT_FALSE(data().cases.empty());
}

TEST(UrlConformanceData, reports_a_missing_empty_or_malformed_file) {
  std::string pattern = testing::TempDir() + "quillon-url-data-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  const struct {
    const char* name;
    const char* text;  // nullptr: the file does not exist.
    const char* error;
  } files[] = {
      {"absent.json", nullptr, "cannot read"},
      {"no_cases.json", "[\"# only a comment\"]", "holds no cases"},
      {"not_json.json", "[{\"input\": ", "parse error"},
      {"object.json", "{\"input\": \"x\"}", "is not a JSON array"},
      {"no_input.json", "[{\"base\": \"http://a/\"}]", "key 'input' not found"},
      {"bad_escape.json", "[{\"input\": \"\\uZZZZ\"}]", "bad_escape.json"},
  };
  for (const auto& f : files) {
    const auto path = (dir / f.name).string();
    if (f.text) std::ofstream(path, std::ios::binary | std::ios::trunc) << f.text;
    const Data read = read_data(path);
    EXPECT_TRUE(read.cases.empty()) << f.name;
    EXPECT_NE(read.error.find(f.error), std::string::npos) << f.name << ": " << read.error;
  }
  std::filesystem::remove_all(dir);
}

class UrlConformance : public testing::TestWithParam<Case> {};

TEST_P(UrlConformance, parses_as_the_url_standard_says) {
  const Case& c = GetParam();
  const std::string diff = differences(c);
  const auto known = idna_differences.find(c.input);
  if (known != idna_differences.end()) {
    EXPECT_FALSE(diff.empty()) << "listed as an IDNA difference but now agrees; remove it from the list";
    GTEST_SKIP() << "known IDNA difference: " << known->second << "\n" << diff;
  }
  EXPECT_EQ(diff, "") << "input: " << c.input << "\nbase: " << c.base.value_or("(none)");
}

INSTANTIATE_TEST_SUITE_P(urltestdata, UrlConformance, testing::ValuesIn(data().cases), test_name);
// With no data the suite has no cases; the data test above fails instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlConformance);

}  // namespace
