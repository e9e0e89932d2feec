// A small reader and writer for desktop entry files that keeps every line it
// does not change: other groups, other keys, comments and blank lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standards/result.hpp"

namespace quillon::auth {

class DesktopEntryFile {
 public:
  // Nothing when the text is not a desktop entry: invalid UTF-8, a line that
  // is neither blank, a comment, a "[group]" header nor a "key=value" line,
  // or a key before the first group.
  [[nodiscard]] static std::optional<DesktopEntryFile> parse(std::string_view text);

  [[nodiscard]] bool has_group(std::string_view group) const;
  // The raw (still escaped) value of the key in the group as desktop tools
  // read it: the last such line when the key occurs more than once (also
  // across repeated headers of the group), or nothing.
  [[nodiscard]] std::optional<std::string> get(std::string_view group, std::string_view key) const;
  // Replaces the value of the first such key in place and removes the key's
  // later lines in the group, or appends the key at the end of the group.
  // The group must exist.
  void set(std::string_view group, std::string_view key, std::string_view raw_value);
  // Every line, each ended by a line feed.
  [[nodiscard]] std::string serialise() const;

 private:
  struct Line {
    std::string text;        // the line as read or written, without line feed
    std::string group;       // the group it belongs to ("" before the first)
    std::string key;         // for key=value lines; "" otherwise
    bool is_header = false;  // for "[group]" lines
  };
  std::vector<Line> lines_;
};

// The value of Exec that starts `launch_path` with one URL: the path in
// double quotes, escaped as desktop entries require so that it stays one
// argument whatever it holds, then " %u". A path holding a line break or
// another control character, or that is not valid UTF-8, cannot be written
// safely and is refused.
[[nodiscard]] Result<std::string> exec_launch_command(std::string_view launch_path);

}  // namespace quillon::auth
