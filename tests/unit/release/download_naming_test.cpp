/*
 * Checks two choices made for a downloaded package: the extension its file gets and the folder for
 * temporary files. The extension cases are pure table rows of url, format and result. The folder
 * cases change TMPDIR for the whole process, so that test saves the variable first and puts it
 * back last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "release_update/download.hpp"

namespace quillon::release {
namespace {

TEST(PackageExtension, takes_a_plain_format_else_the_url_ending_else_bin) {
  struct Case {
    const char* url;
    const char* format;
    const char* extension;
  };
  // A format is taken unchanged only if it is 1 to 16 ASCII letters or digits. Otherwise the url
  // must end in a known suffix, compared by case, and "bin" is the last resort: "a-b" with ".../q"
  // gives "bin", "deb/x" with ".../q.deb" gives "deb".
  for (const Case& c : {
           Case{"https://h/p/q.rpm", "deb", "deb"},  // the format wins over the url
           Case{"https://h/p/q", "AppImage", "AppImage"},
           Case{"https://h/p/q", "x", "x"},
           Case{"https://h/p/q", "ABCDEFGHabcdefgh", "ABCDEFGHabcdefgh"},  // 16 letters
           Case{"https://h/p/q", "0123456789abcdef", "0123456789abcdef"},
           // Anything else is never part of the path: the url's ending decides.
           Case{"https://h/p/q.deb", "../../home/u/.bashrc", "deb"},
           Case{"https://h/p/q.deb", "deb/x", "deb"},
           Case{"https://h/p/q.rpm", "..", "rpm"},
           Case{"https://h/p/q.deb", ".deb", "deb"},
           Case{"https://h/p/q.deb", "tar.gz", "deb"},
           Case{"https://h/p/q.deb", "ABCDEFGHabcdefghi", "deb"},  // 17 letters
           Case{"https://h/p/q.deb", "de b", "deb"},
           Case{"https://h/p/q.deb", "deb\n", "deb"},
           Case{"https://h/p/q.AppImage",
                "d\xc3\xa9"
                "b",
                "AppImage"},  // not ASCII
           Case{"https://h/p/q", "a-b", "bin"},
           Case{"https://h/p/q", "a_b", "bin"},
           Case{"https://h/p/q.dmg", "", "dmg"},
           Case{"https://h/p/q.exe", "", "exe"},
           Case{"https://h/p/q.deb", "", "deb"},
           Case{"https://h/p/q.rpm", "", "rpm"},
           Case{"https://h/p/q.AppImage", "", "AppImage"},
           Case{"https://h/p/q.appimage", "", "bin"},  // case-sensitive
           Case{"https://h/p/q.DEB", "", "bin"},
           Case{"https://h/p/q.tar.gz", "", "bin"},
           Case{"https://h/p/qdeb", "", "bin"},  // the dot is part of the suffix
           Case{"https://h/p/q.deb?x", "", "bin"},
           Case{"deb", "", "bin"},  // shorter than the suffix
           Case{".deb", "", "deb"},
           Case{"", "", "bin"},
       }) {
    EXPECT_EQ(package_extension(c.url, c.format), c.extension) << c.url << " / " << c.format;
  }
}

TEST(TemporaryFolder, uses_tmpdir_made_absolute_and_falls_back_to_tmp) {
  // The optional keeps "was not set" apart from "was set to nothing", so that the restore at the
  // end brings back the right one.
  std::optional<std::string> saved;
  if (const char* value = std::getenv("TMPDIR")) saved = value;
  const std::filesystem::path here = std::filesystem::current_path();
  struct Case {
    std::optional<std::string> tmpdir;
    std::filesystem::path folder;
  };
  for (const Case& c : {
           Case{"/var/tmp/quillon-test", "/var/tmp/quillon-test"},
           // pkexec runs the package tool elsewhere: a relative folder is
           // taken from this program's working directory, once.
           Case{"tmp", here / "tmp"},
           Case{"./a/../b", here / "./a/../b"},
           Case{std::nullopt, "/tmp"},
           Case{"", "/tmp"},
       }) {
    // A missing value has to unset the variable, because an empty one is a row of its own.
    if (c.tmpdir)
      ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(temporary_folder(), c.folder) << c.tmpdir.value_or("(unset)");
    EXPECT_TRUE(temporary_folder().is_absolute());
  }
  // This is reached even when a row fails, because the loop uses EXPECT, which carries on. An
  // ASSERT there would return early and leave TMPDIR changed for later tests.
  if (saved)
    ::setenv("TMPDIR", saved->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace quillon::release
