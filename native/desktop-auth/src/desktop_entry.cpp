#include "auth/desktop_entry.hpp"

#include <glib.h>

#include <algorithm>

namespace quillon::auth {
namespace {

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The blanks that the desktop's key-file reader (GLib) drops around keys
// and before values: its ASCII white space within one line, which leaves
// out the vertical tab.
constexpr std::string_view blanks = " \t\f\r";

std::string_view trim_right(std::string_view text) {
  const auto end = text.find_last_not_of(blanks);
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view trim_left(std::string_view text) {
  const auto begin = text.find_first_not_of(blanks);
  return begin == std::string_view::npos ? std::string_view{} : text.substr(begin);
}

// "[name]" with a non-empty name free of brackets and control characters,
// read as the desktop's key-file reader reads it: blanks before the "[" and
// spaces or tabs after the "]" are allowed.
std::optional<std::string_view> header_name(std::string_view line) {
  line = trim_left(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const auto close = line.find(']');
  if (close == std::string_view::npos || line.find_first_not_of(" \t", close + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view name = line.substr(1, close - 1);
  if (name.empty()) return std::nullopt;
  for (const unsigned char c : name) {
    if (c == '[' || c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return name;
}

}  // namespace

std::optional<DesktopEntryFile> DesktopEntryFile::parse(std::string_view text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  DesktopEntryFile file;
  std::string group;
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    Line parsed{std::string(line), group, {}, false};
    if (is_blank(line) || trim_left(line).starts_with('#')) {
      // Kept as it is.
    } else if (const auto name = header_name(line)) {
      group = std::string(*name);
      in_group = true;
      parsed.group = group;
      parsed.is_header = true;
    } else {
      const auto equals = line.find('=');
      if (equals == std::string_view::npos || !in_group) return std::nullopt;
      // Blanks before the key do not make another key: the desktop reads
      // "\tMimeType=" as MimeType.
      const std::string_view key = trim_right(trim_left(line.substr(0, equals)));
      if (key.empty()) return std::nullopt;
      parsed.key = std::string(key);
    }
    file.lines_.push_back(std::move(parsed));
  }
  return file;
}

bool DesktopEntryFile::has_group(std::string_view group) const {
  return std::ranges::any_of(lines_, [&](const Line& line) { return line.is_header && line.group == group; });
}

std::optional<std::string> DesktopEntryFile::get(std::string_view group, std::string_view key) const {
  // Desktop tools read a key that occurs twice with its last value.
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (!line->key.empty() && line->group == group && line->key == key) {
      return std::string(trim_left(std::string_view(line->text).substr(line->text.find('=') + 1)));
    }
  }
  return std::nullopt;
}

void DesktopEntryFile::set(std::string_view group, std::string_view key, std::string_view raw_value) {
  std::optional<std::size_t> insert_after;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (line.group != group) continue;
    if (!line.key.empty() && line.key == key) {
      line.text = line.key + "=" + std::string(raw_value);
      // Later lines of the same key would win over this one when the
      // desktop reads the file, so they go.
      const auto later = std::remove_if(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines_.end(),
                                        [&](const Line& other) { return other.group == group && other.key == key; });
      lines_.erase(later, lines_.end());
      return;
    }
    // New keys go after the group's last header or key line, so that
    // comments and blank lines that end the group stay at its end.
    if (line.is_header || !line.key.empty()) insert_after = i;
  }
  if (!insert_after) return;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insert_after) + 1,
                Line{std::string(key) + "=" + std::string(raw_value), std::string(group), std::string(key), false});
}

std::string DesktopEntryFile::serialise() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line.text;
    text += '\n';
  }
  return text;
}

Result<std::string> exec_launch_command(std::string_view launch_path) {
  if (!g_utf8_validate_len(launch_path.data(), launch_path.size(), nullptr)) {
    return fail("the program's path is not valid UTF-8 and cannot be written into a desktop entry");
  }
  for (const unsigned char c : launch_path) {
    if (c < 0x20 || c == 0x7f) {
      return fail(
          "the program's path holds a line break or another control character and cannot be written "
          "into a desktop entry");
    }
  }
  // Inside double quotes the launch command reserves '"', '`', '$' and '\',
  // which take a backslash; the file format then doubles every backslash.
  // A literal '%' would start a field code and is written "%%".
  std::string command = "\"";
  for (const char c : launch_path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        command += "\\\\";
        command += c;
        break;
      case '\\':
        command += "\\\\\\\\";
        break;
      case '%':
        command += "%%";
        break;
      default:
        command += c;
    }
  }
  command += "\" %u";
  return command;
}

}  // namespace quillon::auth
