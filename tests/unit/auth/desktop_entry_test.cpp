/*
 * Checks the desktop entry that ties the URL scheme to the app: what write_scheme_entry makes of
 * an earlier file, and how exec_launch_command quotes a path. The file cases work in a temporary
 * folder and compare the whole text, which shows that lines of the user survive. The quoting cases
 * are read back through GLib, so the escaping is measured against a reader of its own. The failing
 * write is provoked with a limit that holds for the whole process, so nothing else should write
 * files meanwhile.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/desktop_entry.hpp"
#include "auth/registration.hpp"
#include "test_support/desktop_stand_ins.hpp"

namespace quillon::auth {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The value as it stands in the file: the quotes belong to it, and %u is where the desktop puts
// the URL.
constexpr const char* exec_line = "\"/opt/quillon/quillon-native-app\" %u";
// The whole text of an entry written from scratch. Its Exec line repeats exec_line, so the two
// have to change together.
constexpr const char* seven_lines =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Quillon\n"
    "Exec=\"/opt/quillon/quillon-native-app\" %u\n"
    "Terminal=false\n"
    "MimeType=x-scheme-handler/quillon\n"
    "NoDisplay=true\n";

// Only names the folder and does not create it, so the case without a file also shows that
// write_scheme_entry makes the folder.
SchemeEntry entry_in(const TempDir& dir) {
  return {dir.path() / "data/applications", "quillon-native-app-handler.desktop", exec_line, "x-scheme-handler/quillon",
          "Quillon"};
}

struct EntryCase {
  const char* name;
  std::optional<std::string> existing;  // nothing: no file
  EntryOutcome outcome;
  std::string expected;
};

class SchemeEntryFile : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SchemeEntryFile, ends_with_the_expected_file_and_outcome) {
  const auto& c = GetParam();
  TempDir dir;
  const SchemeEntry entry = entry_in(dir);
  const auto file = entry.applications_dir / entry.file_name;
  // An empty string is not the same as nothing: it puts an empty file in place, which has a case
  // of its own.
  if (c.existing) {
    std::filesystem::create_directories(entry.applications_dir);
    write_text(file, *c.existing);
  }
  const auto outcome = write_scheme_entry(entry);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, c.outcome);
  EXPECT_EQ(read_text(file), c.expected);
}

// The outcome created also covers an unreadable or blank file that is replaced as a whole, while
// left_alone is for a file that parses but lacks the group. For a repeated key the last value wins
// and goes where the first line stood: text/plain; then X-Mine=1 then s ends as the scheme type
// and s, still before X-Mine. Only the first equals sign splits a line, so text/pline=1 is one
// value. A missing key goes after the last key of the group, before the blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeEntryFile,
    ::testing::Values(
        EntryCase{"creates_the_seven_lines_and_the_folder_when_there_is_no_file", std::nullopt, EntryOutcome::created,
                  seven_lines},
        EntryCase{"leaves_a_file_without_a_desktop_entry_group_alone", "[Other]\nKey=1\n", EntryOutcome::left_alone,
                  "[Other]\nKey=1\n"},
        EntryCase{"puts_the_scheme_type_in_front_of_other_mime_types",
                  std::string("[Desktop Entry]\nName=Mine\nExec=") + exec_line + "\nMimeType=text/plain;\n",
                  EntryOutcome::updated,
                  std::string("[Desktop Entry]\nName=Mine\nExec=") + exec_line +
                      "\nMimeType=x-scheme-handler/quillon;text/plain;\n"},
        EntryCase{"adds_a_missing_mime_type_key_with_a_trailing_semicolon",
                  std::string("[Desktop Entry]\nExec=") + exec_line + "\n", EntryOutcome::updated,
                  std::string("[Desktop Entry]\nExec=") + exec_line + "\nMimeType=x-scheme-handler/quillon;\n"},
        EntryCase{"does_not_take_a_longer_type_for_the_scheme_type",
                  std::string("[Desktop Entry]\nExec=") + exec_line + "\nMimeType=x-scheme-handler/quillonx\n",
                  EntryOutcome::updated,
                  std::string("[Desktop Entry]\nExec=") + exec_line +
                      "\nMimeType=x-scheme-handler/quillon;x-scheme-handler/quillonx\n"},
        EntryCase{
            "replaces_a_different_exec_and_keeps_a_listed_mime_type",
            "[Desktop Entry]\nExec=/old/path %u\nMimeType=text/plain;x-scheme-handler/quillon;\n",
            EntryOutcome::updated,
            std::string("[Desktop Entry]\nExec=") + exec_line + "\nMimeType=text/plain;x-scheme-handler/quillon;\n"},
        EntryCase{"keeps_comments_other_groups_and_their_keys",
                  "# mine\n[Desktop Entry]\nName=Mine\nName[de]=Meins\nMimeType=text/plain;\n\n"
                  "[Desktop Action open]\nExec=other %u\n",
                  EntryOutcome::updated,
                  std::string("# mine\n[Desktop Entry]\nName=Mine\nName[de]=Meins\n"
                              "MimeType=x-scheme-handler/quillon;text/plain;\nExec=") +
                      exec_line + "\n\n[Desktop Action open]\nExec=other %u\n"},
        EntryCase{
            "does_not_rewrite_an_entry_that_already_has_both_values",
            std::string("[Desktop Entry]\nExec = ") + exec_line + "\nMimeType=x-scheme-handler/quillon\nX-Mine=1\n",
            EntryOutcome::unchanged,
            std::string("[Desktop Entry]\nExec = ") + exec_line + "\nMimeType=x-scheme-handler/quillon\nX-Mine=1\n"},
        // Desktop tools read a repeated key's last line, so the updater
        // reads that one and leaves a single line of each key it writes.
        EntryCase{
            "writes_one_line_for_a_key_that_occurs_twice",
            "[Desktop Entry]\nExec = /old/path %u\nMimeType=text/plain;x-schemeh %u\nMimeType=text/pline=1",
            EntryOutcome::updated,
            std::string("[Desktop Entry]\nExec=") + exec_line + "\nMimeType=x-scheme-handler/quillon;text/pline=1\n"},
        // Found by the desktop-entry fuzzer: the desktop reads "\tMimeType"
        // as MimeType, so that line is the one to update.
        EntryCase{
            "treats_a_key_with_blanks_before_it_as_the_same_key",
            "[Desktop Entry]\nExec = /old/path %u\nMimeType=text/plain;\nX-Mine=1\n\t\t MimeType=s\n",
            EntryOutcome::updated,
            std::string("[Desktop Entry]\nExec=") + exec_line + "\nMimeType=x-scheme-handler/quillon;s\nX-Mine=1\n"},
        // Also found by the fuzzer: the desktop's blanks leave out the
        // vertical tab, so "\vMimeType" is another key, kept as it is.
        EntryCase{"keeps_a_key_behind_a_vertical_tab_apart",
                  std::string("[Desktop Entry]\nExec=") + exec_line + "\n\t\v\tMimeType=text/plain\n",
                  EntryOutcome::updated,
                  std::string("[Desktop Entry]\nExec=") + exec_line +
                      "\n\t\v\tMimeType=text/plain\nMimeType=x-scheme-handler/quillon;\n"},
        // Found by the fuzzer too: the desktop reads "[Other] " as a group
        // header, so the MimeType after it is not the entry's.
        EntryCase{"reads_a_header_with_blanks_around_it_as_a_header",
                  "[Desktop Entry]\nExec=/old %u\n[Other] \t\nMimeType=text/plain\n", EntryOutcome::updated,
                  std::string("[Desktop Entry]\nExec=") + exec_line +
                      "\nMimeType=x-scheme-handler/quillon;\n[Other] \t\nMimeType=text/plain\n"},
        EntryCase{"rewrites_an_exec_that_a_later_line_of_the_key_overrides",
                  std::string("[Desktop Entry]\nExec=") + exec_line +
                      "\nMimeType=x-scheme-handler/quillon\n[Desktop Entry]\nExec=/old %u\nName=Q\n",
                  EntryOutcome::updated,
                  std::string("[Desktop Entry]\nExec=") + exec_line +
                      "\nMimeType=x-scheme-handler/quillon\n[Desktop Entry]\nName=Q\n"},
        EntryCase{"replaces_a_file_with_a_line_that_is_no_key", "[Desktop Entry]\nthis is not a key\n",
                  EntryOutcome::created, seven_lines},
        EntryCase{"replaces_a_file_with_a_key_before_any_group", "Exec=x\n[Desktop Entry]\n", EntryOutcome::created,
                  seven_lines},
        EntryCase{"replaces_a_file_that_is_not_utf8", "[Desktop Entry]\nName=\xff\n", EntryOutcome::created,
                  seven_lines},
        // What an interrupted write left: no group, but nobody's file either.
        EntryCase{"replaces_an_empty_file", "", EntryOutcome::created, seven_lines},
        EntryCase{"replaces_a_file_of_blank_lines", "\n \t\r\n\n", EntryOutcome::created, seven_lines}),
    [](const auto& info) { return std::string(info.param.name); });

// Lowers this process's file size limit below what a write needs, so that
// the write fails half-way (EFBIG) as on a full disk, and puts it back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Past the limit a write also raises SIGXFSZ, which would end the test.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit goes down. The hard limit stays, because without privileges a process
    // could not raise it again afterwards.
    const rlimit lowered{bytes, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Put back after the limit: with the old handler in place under the low limit, a write in
    // between could still end the process.
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST(SchemeEntryFileWrite, leaves_the_earlier_entry_whole_when_the_new_one_cannot_be_written) {
  TempDir dir;
  const SchemeEntry entry = entry_in(dir);
  const auto file = entry.applications_dir / entry.file_name;
  std::filesystem::create_directories(entry.applications_dir);
  // An entry of an earlier installation, whose Exec must be rewritten.
  const std::string earlier = "[Desktop Entry]\nName=Quillon\nExec=/old/path %u\nMimeType=x-scheme-handler/quillon\n";
  write_text(file, earlier);
  // Declared outside the block so that it outlives the limit; the value it starts with is always
  // overwritten.
  Result<EntryOutcome> outcome = EntryOutcome::unchanged;
  {
    // Sixteen bytes are just the header [Desktop Entry] and its line break, so no complete entry
    // fits. The block ends the limit before the checks, whose own output may go to a file.
    const FileSizeLimit full_after(16);
    outcome = write_scheme_entry(entry);
  }
  ASSERT_FALSE(outcome.has_value());
  // The message has to name the file, followed by a reason whose wording is left open here.
  EXPECT_TRUE(outcome.error().starts_with("Could not write " + file.string() + ": ")) << outcome.error();
  EXPECT_EQ(read_text(file), earlier);
  // Nothing else is left in the folder.
  std::vector<std::string> names;
  // Lists the whole folder, so a temporary file left by the failed write would show up as a second
  // name.
  for (const auto& found : std::filesystem::directory_iterator(entry.applications_dir))
    names.push_back(found.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{entry.file_name});
  // Once the disk has room, the next start writes the entry.
  ASSERT_TRUE(write_scheme_entry(entry).has_value());
  EXPECT_NE(read_text(file).find(std::string("Exec=") + exec_line + "\n"), std::string::npos);
}

struct ExecCase {
  std::string path;
  std::string command;
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

// Reads Exec the way a desktop does: unescape the file's value, expand the
// field codes, then split it into arguments.
std::vector<std::string> launch_argv(const std::string& exec_value, const std::string& url) {
  const std::string file = "[Desktop Entry]\nExec=" + exec_value + "\n";
  GKeyFile* key_file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(key_file, file.data(), file.size(), G_KEY_FILE_NONE, nullptr));
  // This call undoes the escaping of the key file, the first of two layers: four backslashes in
  // the file come back as two.
  gchar* raw = g_key_file_get_string(key_file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(key_file);
  std::string expanded;
  for (const char* p = raw; *p != '\0'; ++p) {
    // Steps over both characters, so in 100%%u the u stays a plain letter and is not taken for the
    // field code %u.
    if (p[0] == '%' && p[1] == '%') {
      expanded += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 'u') {
      // The URL is inserted before the line is split, so it needs quotes of its own; a bare & or
      // blank in it could change the split.
      gchar* quoted = g_shell_quote(url.c_str());
      expanded += quoted;
      g_free(quoted);
      ++p;
    } else {
      expanded += *p;
    }
  }
  g_free(raw);
  gchar** argv = nullptr;
  std::vector<std::string> args;
  // If the line cannot be split the list stays empty, which then fails the comparison with the
  // expected two arguments.
  if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a != nullptr; ++a) args.emplace_back(*a);
    g_strfreev(argv);
  }
  return args;
}

TEST_P(ExecQuoting, keeps_the_launch_path_one_argument) {
  const auto& c = GetParam();
  const auto command = exec_launch_command(c.path);
  ASSERT_TRUE(command.has_value()) << command.error();
  EXPECT_EQ(*command, c.command);
  const std::string url = "quillon://auth/callback?code=a&b";
  // Exactly two arguments have to come back, the untouched path and the URL; a blank that split
  // the path would make three.
  EXPECT_EQ(launch_argv(*command, url), (std::vector<std::string>{c.path, url}));
}

// Quoting adds two layers. A backslash in the path is doubled for the quoted argument and doubled
// again for the key file, so one becomes four, and reading goes from four to two to one. A quote,
// dollar sign or backtick gets one backslash, which the file holds as two. A percent sign is
// doubled so that it starts no field code. Blanks, semicolons and apostrophes need nothing inside
// double quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(ExecCase{"/opt/quillon/quillon-native-app", "\"/opt/quillon/quillon-native-app\" %u"},
                      ExecCase{"/home/a b/q", "\"/home/a b/q\" %u"}, ExecCase{"/tmp/a\"b", "\"/tmp/a\\\\\"b\" %u"},
                      ExecCase{"/tmp/a\\b", "\"/tmp/a\\\\\\\\b\" %u"},
                      ExecCase{"/tmp/$HOME/q", "\"/tmp/\\\\$HOME/q\" %u"},
                      ExecCase{"/tmp/`id`", "\"/tmp/\\\\`id\\\\`\" %u"}, ExecCase{"/tmp/100%u", "\"/tmp/100%%u\" %u"},
                      ExecCase{"/tmp/it's; rm -rf ~", "\"/tmp/it's; rm -rf ~\" %u"},
                      ExecCase{"/tmp/caf\xc3\xa9", "\"/tmp/caf\xc3\xa9\" %u"}));

TEST(ExecQuoting, refuses_paths_that_would_break_the_file_apart) {
  // A line break in the path would start a new line in the entry, and the first path would add a
  // MimeType of its own. The last one passes its length of 8, since the string would otherwise end
  // at the zero byte after /tmp/q.
  for (const std::string& path :
       {std::string("/tmp/q\nMimeType=text/html"), std::string("/tmp/q\rx"), std::string("/tmp/q\tx"),
        std::string("/tmp/q\x7f"), std::string("/tmp/q\xff"), std::string("/tmp/q\0x", 8)}) {
    const auto command = exec_launch_command(path);
    EXPECT_FALSE(command.has_value()) << path;
  }
}

TEST(DesktopEntryFile, appends_a_new_key_after_the_last_key_of_its_group) {
  auto file = DesktopEntryFile::parse("[A]\nx=1\n\n[B]\ny=2\n# end of B\n");
  ASSERT_TRUE(file.has_value());
  file->set("B", "z", "3");
  // The new key goes in front of the closing comment, not at the end of the text, and group A
  // keeps its lines and the blank one after them.
  EXPECT_EQ(file->serialise(), "[A]\nx=1\n\n[B]\ny=2\nz=3\n# end of B\n");
  EXPECT_EQ(file->get("A", "x"), "1");
  // B has a y, but a lookup stays within the group it names.
  EXPECT_EQ(file->get("A", "y"), std::nullopt);
}

}  // namespace
}  // namespace quillon::auth
