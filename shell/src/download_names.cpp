#include "shell/download_names.hpp"

#include <string>

namespace quillon::shell::downloads {
namespace {

// The longest extension kept whole when a long name is cut.
constexpr std::size_t max_extension_bytes = 16;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Where the extension starts: at the last dot that is not the first
// character, or at ".tar" in front of it ("logs.tar.gz"); the name's end
// when there is none.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  constexpr std::string_view tar = ".tar";
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > tar.size() && stem.ends_with(tar)) return dot - tar.size();
  return dot;
}

// The first `bytes` bytes of `text`, shortened further so that no
// character is cut in two.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && is_continuation(static_cast<unsigned char>(text[bytes]))) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string safe_name(std::string_view suggested) {
  if (const auto separator = suggested.find_last_of("/\\"); separator != std::string_view::npos) {
    suggested.remove_prefix(separator + 1);
  }
  std::string name;
  name.reserve(suggested.size());
  for (const char c : suggested) name += is_control(static_cast<unsigned char>(c)) ? '_' : c;
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback_name);
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.size() <= max_name_bytes) return name;

  std::string_view whole(name);
  std::string_view extension = whole.substr(extension_start(whole));
  if (extension.size() > max_extension_bytes) extension = {};
  std::string out(cut(whole.substr(0, whole.size() - extension.size()), max_name_bytes - extension.size()));
  out.erase(out.find_last_not_of(' ') + 1);
  out += extension;
  return out;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto split = extension_start(name);
  std::string out(name.substr(0, split));
  out += " (";
  out += std::to_string(n);
  out += ')';
  out += name.substr(split);
  return out;
}

}  // namespace quillon::shell::downloads
