// The names downloads are saved under: the server's suggestion made safe,
// and the numbered names tried when one is taken.
#include <gtest/gtest.h>

#include <string>

#include "shell/download_names.hpp"

namespace quillon::shell::downloads {
namespace {

TEST(DownloadNames, keeps_only_a_safe_last_path_part_of_the_suggestion) {
  struct Case {
    std::string suggested;
    std::string saved;
  };
  for (const Case& c : {
           Case{"report.pdf", "report.pdf"},
           Case{"Quarterly report (final).pdf", "Quarterly report (final).pdf"},
           Case{"../../.ssh/authorized_keys", "authorized_keys"},
           Case{"/etc/passwd", "passwd"},
           Case{"C:\\Users\\tech\\report.pdf", "report.pdf"},
           Case{"reports/", "download"},
           Case{".bashrc", "bashrc"},
           Case{"...hidden", "hidden"},
           Case{" . .profile", "profile"},
           Case{"..", "download"},
           Case{".", "download"},
           Case{"", "download"},
           Case{"   ", "download"},
           Case{"name with trailing space.txt  ", "name with trailing space.txt"},
           Case{std::string("line\nbreak\tand\177del\001.txt"), "line_break_and_del_.txt"},
           Case{std::string("nul\0byte.txt", 12), "nul_byte.txt"},
           Case{"Übersicht – März.pdf", "Übersicht – März.pdf"},
       }) {
    EXPECT_EQ(safe_name(c.suggested), c.saved) << c.suggested;
  }
}

TEST(DownloadNames, shortens_a_long_name_at_a_character_boundary_and_keeps_its_extension) {
  // "é" is two bytes and ".docx" five, so the stem's share of the limit is
  // odd and a cut there would split a character: it is cut one byte sooner.
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "é";
  const std::string name = safe_name(stem + ".docx");
  EXPECT_EQ(name.size(), max_name_bytes - 1);
  EXPECT_TRUE(name.ends_with("é.docx")) << name;

  // An over-long "extension" is no extension: the name is simply cut.
  const std::string long_extension = "a." + std::string(300, 'x');
  EXPECT_EQ(safe_name(long_extension), long_extension.substr(0, max_name_bytes));
}

TEST(DownloadNames, numbers_a_taken_name_before_its_extension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string numbered;
  };
  for (const Case& c : {
           Case{"report.pdf", 0, "report.pdf"},
           Case{"report.pdf", 1, "report (1).pdf"},
           Case{"report.pdf", 12, "report (12).pdf"},
           Case{"logs.tar.gz", 2, "logs (2).tar.gz"},
           Case{"archive.tar", 1, "archive (1).tar"},
           Case{"README", 3, "README (3)"},
           Case{"version.1.2.txt", 1, "version.1.2 (1).txt"},
           Case{"download", 1, "download (1)"},
       }) {
    EXPECT_EQ(numbered_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
  }
}

}  // namespace
}  // namespace quillon::shell::downloads
