// The desktop-entry reader and the scheme entry updater. The input is an
// existing desktop file. Properties:
//  - a file the reader accepts serialises back to the same text (a missing
//    final line feed added) and reads again;
//  - the updater leaves a file it does not rewrite byte for byte as it was;
//  - a file it updates keeps every line except the Exec and MimeType lines
//    of "Desktop Entry", in order, and the desktop's own key-file
//    reader (GLib) sees every other group and key with its old value and
//    our Exec and scheme type.
#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/desktop_entry.hpp"
#include "auth/registration.hpp"
#include "common/require.hpp"

using quillon::fuzz::require;

namespace {

constexpr std::string_view group = "Desktop Entry";

// The run's scratch folder, removed when the fuzzer exits.
std::filesystem::path& scratch_folder() {
  static std::filesystem::path folder;
  return folder;
}

const quillon::auth::SchemeEntry& scheme_entry() {
  static const quillon::auth::SchemeEntry entry = [] {
    char folder[] = "/tmp/fuzz-desktop-entry-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    scratch_folder() = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return quillon::auth::SchemeEntry{std::filesystem::path(folder) / "applications", "quillon-handler.desktop",
                                      "\"/opt/quillon/quillon\" %u", "x-scheme-handler/quillon", "Quillon"};
  }();
  return entry;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// A group header as GLib reads it: blanks before "[name]" and spaces or
// tabs after it are allowed. Gives the name, or nothing.
std::optional<std::string> header_of(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\f\r");
  if (first == std::string_view::npos || line[first] != '[') return std::nullopt;
  line.remove_prefix(first);
  const auto close = line.find(']');
  if (close == std::string_view::npos || close < 2 ||
      line.find_first_not_of(" \t", close + 1) != std::string_view::npos)
    return std::nullopt;
  for (const unsigned char c : line.substr(1, close - 1)) {
    if (c == '[' || c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return std::string(line.substr(1, close - 1));
}

// The lines of a file without the Exec and MimeType key lines of "Desktop
// Entry", which are the updater's to change; a header is a line "[name]", a
// key line has its key before "=" (blanks around it dropped).
std::vector<std::string> other_lines(std::string_view text) {
  std::vector<std::string> kept;
  std::string current;
  for (auto& line : lines_of(text)) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      kept.push_back(std::move(line));
      continue;
    }
    if (const auto name = header_of(line)) {
      current = *name;
      kept.push_back(std::move(line));
      continue;
    }
    std::string key = line.substr(0, line.find('='));
    key.erase(key.find_last_not_of(" \t\f\r") + 1);
    key.erase(0, key.find_first_not_of(" \t\f\r"));
    if (current == group && (key == "Exec" || key == "MimeType")) continue;
    kept.push_back(std::move(line));
  }
  return kept;
}

using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

// Every group and key as GLib's key-file reader sees them; nothing when it
// refuses the text.
std::optional<KeyValues> glib_view(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  std::optional<KeyValues> view;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    view.emplace();
    gchar** groups = g_key_file_get_groups(file, nullptr);
    for (gchar** g = groups; *g != nullptr; ++g) {
      gchar** keys = g_key_file_get_keys(file, *g, nullptr, nullptr);
      for (gchar** k = keys; keys != nullptr && *k != nullptr; ++k) {
        gchar* value = g_key_file_get_value(file, *g, *k, nullptr);
        (*view)[{*g, *k}] = value != nullptr ? value : "";
        g_free(value);
      }
      g_strfreev(keys);
    }
    g_strfreev(groups);
  }
  g_key_file_free(file);
  return view;
}

void check_update(const std::string& before, const std::string& after, std::string_view input) {
  require(other_lines(before) == other_lines(after), "the updater keeps every other line in order", input);
  const auto old_view = glib_view(before);
  const auto new_view = glib_view(after);
  if (!old_view) return;
  require(new_view.has_value(), "an update of a file the desktop reads stays readable", input);
  for (const auto& [where, value] : *old_view) {
    if (where.first == group && (where.second == "Exec" || where.second == "MimeType")) continue;
    const auto found = new_view->find(where);
    require(found != new_view->end() && found->second == value, "every other group and key keeps its value", input);
  }
  const auto exec = new_view->find({std::string(group), "Exec"});
  require(exec != new_view->end() && exec->second == scheme_entry().launch_command, "the desktop sees our Exec", input);
  const auto mime = new_view->find({std::string(group), "MimeType"});
  require(mime != new_view->end() &&
              (";" + mime->second + ";").find(";" + scheme_entry().mime_type + ";") != std::string::npos,
          "the desktop sees our scheme type", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const auto file = quillon::auth::DesktopEntryFile::parse(input);
  if (file) {
    const std::string text = file->serialise();
    const std::string expected = input.empty() || input.back() == '\n' ? input : input + "\n";
    require(text == expected, "an accepted file serialises back to its text", input);
    const auto again = quillon::auth::DesktopEntryFile::parse(text);
    require(again && again->serialise() == text, "the serialised file reads again", input);
  }

  const auto& entry = scheme_entry();
  std::filesystem::create_directories(entry.applications_dir);
  const auto path = entry.applications_dir / entry.file_name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << input;
  }
  const auto outcome = quillon::auth::write_scheme_entry(entry);
  require(outcome.has_value(), "the updater writes into its own folder", input);
  const std::string after = read_all(path);
  using quillon::auth::EntryOutcome;
  switch (*outcome) {
    case EntryOutcome::created:
      // A blank file is as good as none: the updater writes a new entry.
      require(!file || input.find_first_not_of(" \t\r\n") == std::string::npos,
              "only a blank file or one the reader refuses is replaced", input);
      break;
    case EntryOutcome::left_alone:
    case EntryOutcome::unchanged:
      require(after == input, "a file that is not rewritten stays as it was", input);
      break;
    case EntryOutcome::updated:
      require(file.has_value(), "only a file the reader accepts is updated", input);
      check_update(file->serialise(), after, input);
      break;
  }
  return 0;
}
