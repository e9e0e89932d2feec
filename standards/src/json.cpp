#include "standards/json.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillon::json {
namespace {

using Json = nlohmann::json;

// strtod in the "C" locale: the program's own locale may write decimal
// commas, JSON never does.
locale_t c_locale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// True when some byte of `word` is below `limit` (limit at most 0x80), or
// equal to zero for limit 1: the usual word-at-a-time tests.
constexpr bool has_byte_below(std::uint64_t word, std::uint8_t limit) {
  return ((word - ones * limit) & ~word & highs) != 0;
}
constexpr bool has_byte(std::uint64_t word, std::uint8_t byte) { return has_byte_below(word ^ (ones * byte), 1); }

// A byte that a string holds as it is: printable ASCII other than the
// quotation mark and the backslash.
constexpr bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The number of plain bytes at the start of `text`, eight at a time where
// it can.
std::size_t plain_prefix(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if ((word & highs) != 0 || has_byte_below(word, 0x20) || has_byte(word, '"') || has_byte(word, '\\')) break;
    at += 8;
  }
  while (at != end && is_plain(static_cast<unsigned char>(*at))) ++at;
  return static_cast<std::size_t>(at - text.data());
}

class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> document() {
    if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
    Json value;
    skip_space();
    if (!read_value(value, 0)) return std::nullopt;
    skip_space();
    if (at_ != end_) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool read_value(Json& out, std::size_t depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"':
        ++at_;
        out = std::string();
        return read_string(out.get_ref<std::string&>());
      case 't':
        out = true;
        return read_word("true");
      case 'f':
        out = false;
        return read_word("false");
      case 'n':
        out = nullptr;
        return read_word("null");
      default:
        return read_number(out);
    }
  }

  bool read_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
      return false;
    at_ += word.size();
    return true;
  }

  bool read_object(Json& out, std::size_t depth) {
    if (depth > max_depth) return false;
    ++at_;
    out = Json::object();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      if (!take('"')) return false;
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      // A repeated key keeps its last value.
      if (!read_value(out[std::move(key)], depth)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (depth > max_depth) return false;
    ++at_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      if (!read_value(items.emplace_back(), depth)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  // Moves past plain bytes.
  void skip_plain() { at_ += plain_prefix({at_, static_cast<std::size_t>(end_ - at_)}); }

  // The length of the well-formed UTF-8 sequence at at_ that encodes a
  // character above U+007F (no overlong forms, no surrogates, nothing above
  // U+10FFFF), or 0.
  std::size_t utf8_sequence() const {
    const auto* b = reinterpret_cast<const unsigned char*>(at_);
    const auto left = static_cast<std::size_t>(end_ - at_);
    auto in = [&](std::size_t i, unsigned char low, unsigned char high) {
      return i < left && b[i] >= low && b[i] <= high;
    };
    const unsigned char lead = b[0];
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
      return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  // Reads the rest of a string whose opening quotation mark is behind
  // at_. Runs without escapes are copied in one piece.
  bool read_string(std::string& out) {
    const char* run = at_;
    for (;;) {
      skip_plain();
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.append(run, at_);
        ++at_;
        return true;
      }
      if (c == '\\') {
        out.append(run, at_);
        ++at_;
        if (!read_escape(out)) return false;
        run = at_;
        continue;
      }
      if (c < 0x20) return false;
      const std::size_t length = utf8_sequence();
      if (length == 0) return false;
      at_ += length;
    }
  }

  bool read_hex4(std::uint32_t& out) {
    if (end_ - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(at_[i]);
      if (digit < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    at_ += 4;
    return true;
  }

  bool read_escape(std::string& out) {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate on its own
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs its low half, written as the next escape.
      std::uint32_t low = 0;
      if (!read_word("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool read_digits() {
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    return true;
  }

  bool read_number(Json& out) {
    const char* start = at_;
    const bool negative = take('-');
    if (take('0')) {
      // A leading zero stands alone; what follows is not part of the number.
    } else if (!read_digits()) {
      return false;
    }
    bool integer = true;
    if (take('.')) {
      integer = false;
      if (!read_digits()) return false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integer = false;
      ++at_;
      if (!take('+')) take('-');
      if (!read_digits()) return false;
    }
    if (integer) {
      if (negative) {
        std::int64_t value = 0;
        if (auto [end, error] = std::from_chars(start, at_, value); error == std::errc() && end == at_) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        if (auto [end, error] = std::from_chars(start, at_, value); error == std::errc() && end == at_) {
          out = value;
          return true;
        }
      }
    }
    // A fraction, an exponent or an integer out of range: a double, as long
    // as it is finite.
    const std::string token(start, at_);
    const double value = ::strtod_l(token.c_str(), nullptr, c_locale());
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
};

// Writes as nlohmann's dump(-1, ' ', false, replace) does. A string of plain
// bytes needs no escape and no UTF-8 check, so it is copied in one piece;
// any other string, and every other scalar, is written by nlohmann itself.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void value(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object: {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          if (!first) out_.push_back(',');
          first = false;
          string(key);
          out_.push_back(':');
          this->value(member);
        }
        out_.push_back('}');
        break;
      }
      case Json::value_t::array: {
        out_.push_back('[');
        bool first = true;
        for (const Json& element : value) {
          if (!first) out_.push_back(',');
          first = false;
          this->value(element);
        }
        out_.push_back(']');
        break;
      }
      case Json::value_t::string:
        string(value.get_ref<const std::string&>());
        break;
      default:
        out_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
  }

  void string(std::string_view text) {
    if (plain_prefix(text) == text.size()) {
      // Room for what usually follows a long string too (the closing
      // brackets), so that they do not make the buffer grow by half again.
      out_.reserve(out_.size() + text.size() + 64);
      out_.push_back('"');
      out_.append(text);
      out_.push_back('"');
      return;
    }
    out_ += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }

 private:
  std::string& out_;
};

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text) { return Reader(text).document(); }

void append(std::string& out, const nlohmann::json& value) { Writer(out).value(value); }

std::string dump(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace quillon::json
