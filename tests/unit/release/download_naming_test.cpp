#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "release_update/download.hpp"

namespace quillon::release {
namespace {

TEST(PackageExtension, takes_the_format_else_the_url_ending_else_bin) {
  struct Case {
    const char* url;
    const char* format;
    const char* extension;
  };
  for (const Case& c : {
           Case{"https://h/p/q.rpm", "deb", "deb"},  // the format wins over the url
           Case{"https://h/p/q", "AppImage", "AppImage"},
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

TEST(TemporaryFolder, uses_tmpdir_and_falls_back_to_tmp) {
  std::optional<std::string> saved;
  if (const char* value = std::getenv("TMPDIR")) saved = value;
  ::setenv("TMPDIR", "/var/tmp/quillon-test", 1);
  EXPECT_EQ(temporary_folder(), "/var/tmp/quillon-test");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(temporary_folder(), "/tmp");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(temporary_folder(), "/tmp");
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1); else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace quillon::release
