/*
 * Checks how a URL is handed to the desktop's browser launchers: the order they are tried in,
 * which one ends the search, and the error when none starts. PATH is narrowed to a temporary
 * directory, so the launchers that can start are the recorders a test writes there, and their log
 * shows what was called.
 */
#include "process/browser.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "process_test_support.hpp"
#include "runtime/runtime_internals.hpp"
#include "test_support/desktop_stand_ins.hpp"

namespace quillon::process {
namespace {

using auth::testing::read_text;
using auth::testing::ScopedEnv;
using auth::testing::TempDir;
using auth::testing::write_recorder;
using testing_support::eventually;
using testing_support::unreaped_children;

// Holds characters that a shell or a careless join would change: "&", "?", "%20" and "#".
const std::string start_url = "https://tech.quillon.example/api/auth/supabase/native-start?scheme=quillon&x=a%20b#f";

class SystemBrowser : public ::testing::Test {
 protected:
  void TearDown() override { rt::shutdown(); }

  TempDir dir;
  std::filesystem::path log = dir.path() / "calls.log";
  // Must come after dir, since members are initialised in the order they are declared.
  ScopedEnv path{"PATH", dir.path().string()};
  // Unset, because running the tests under WSL would otherwise put wslview at the front of the
  // list.
  ScopedEnv wsl{"WSL_DISTRO_NAME", std::nullopt};
  ScopedEnv interop{"WSL_INTEROP", std::nullopt};
};

TEST_F(SystemBrowser, tries_the_launchers_in_order_with_the_url_as_one_argument) {
  EXPECT_EQ(browser_launchers(start_url), (std::vector<std::vector<std::string>>{{"xdg-open", start_url},
                                                                                 {"gio", "open", start_url},
                                                                                 {"gnome-open", start_url},
                                                                                 {"kde-open", "--", start_url}}));
  const ScopedEnv under_wsl("WSL_DISTRO_NAME", "Debian");
  EXPECT_EQ(browser_launchers(start_url).front(), (std::vector<std::string>{"wslview", start_url}));
}

TEST_F(SystemBrowser, stops_at_the_first_launcher_that_starts_whatever_its_exit_status) {
  // With no xdg-open in the directory, gio is the first that can start. Its status 4 must not move
  // the search on to kde-open, which would add a second line to the log.
  write_recorder(dir.path(), "gio", log, 4);
  write_recorder(dir.path(), "kde-open", log);
  ASSERT_TRUE(open_in_browser(start_url).has_value());
  // The call does not wait for the launcher to finish, so the log may appear, and the child be
  // reaped, only later.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(log) && unreaped_children().empty(); }))
      << "a launcher was left unreaped: " << unreaped_children();
  EXPECT_EQ(read_text(log), "gio|open|" + start_url + "\n");
}

TEST_F(SystemBrowser, fails_with_the_last_launchers_failure_when_none_starts) {
  const auto opened = open_in_browser(start_url);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "kde-open: No such file or directory");
}

}  // namespace
}  // namespace quillon::process
