#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "auth/browser.hpp"
#include "test_support.hpp"

namespace quillon::auth {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_recorder;

const std::string kStart = "https://tech.quillon.example/api/auth/supabase/native-start?scheme=quillon&x=a%20b#f";

// Children of this process that have not been reaped yet, zombies included.
std::string children() {
  std::string all;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* task = ::readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      all += read_text(std::string("/proc/self/task/") + task->d_name + "/children");
    }
    ::closedir(tasks);
  }
  return all;
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class SystemBrowser : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path log = dir.path() / "calls.log";
  ScopedEnv path{"PATH", dir.path().string()};
  ScopedEnv wsl{"WSL_DISTRO_NAME", std::nullopt};
  ScopedEnv interop{"WSL_INTEROP", std::nullopt};
};

TEST_F(SystemBrowser, tries_the_launchers_in_order_with_the_url_as_one_argument) {
  EXPECT_EQ(browser_launchers(kStart), (std::vector<std::vector<std::string>>{{"xdg-open", kStart},
                                                                               {"gio", "open", kStart},
                                                                               {"gnome-open", kStart},
                                                                               {"kde-open", "--", kStart}}));
  const ScopedEnv under_wsl("WSL_DISTRO_NAME", "Debian");
  EXPECT_EQ(browser_launchers(kStart).front(), (std::vector<std::string>{"wslview", kStart}));
}

TEST_F(SystemBrowser, stops_at_the_first_launcher_that_starts_whatever_its_exit_status) {
  write_recorder(dir.path(), "gio", log, 4);
  write_recorder(dir.path(), "kde-open", log);
  ASSERT_TRUE(launch_system_browser(kStart).has_value());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(log) && children().empty(); }))
      << "a launcher was left unreaped: " << children();
  EXPECT_EQ(read_text(log), "gio|open|" + kStart + "\n");
}

TEST_F(SystemBrowser, fails_with_the_last_launchers_failure_when_none_starts) {
  const auto opened = launch_system_browser(kStart);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().starts_with("kde-open: ")) << opened.error();
}

TEST(BrowserFailure, is_delivered_to_the_page_before_it_is_written_to_standard_error) {
  ::testing::internal::CaptureStderr();
  report_browser_failure("kde-open: No such file or directory", [] { std::fputs("delivered\n", stderr); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "delivered\nCould not open the system browser for sign-in: kde-open: No such file or directory\n");
}

}  // namespace
}  // namespace quillon::auth
