/*
 * Checks how a URL scheme is registered with a Linux desktop, from the inputs to the programs that
 * are run. The inputs name the running executable or AppImage and the data folder; a plan made
 * from them gives the desktop entry's folder, file name, launch command and MIME type.
 * Registration writes that entry first, then runs update-desktop-database and xdg-mime in that
 * order. The registration tests replace PATH with a folder of recorder programs, so the calls can
 * be read back from a log and no real desktop setting is changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "auth/registration.hpp"
#include "runtime/runtime_internals.hpp"
#include "test_support/desktop_stand_ins.hpp"

namespace quillon::auth {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_recorder;

// The base case that tests alter one field at a time: no AppImage, a fixed executable path, and a
// data folder inside the temporary folder that does not exist yet.
RegistrationInputs inputs_in(const TempDir& dir) {
  return {.running = {.appimage = std::nullopt, .executable = "/opt/quillon/quillon-native-app"},
          .data_dir = dir.path() / "share"};
}

TEST(SchemeEntryPlan, names_the_file_after_the_executable_and_launches_it) {
  TempDir dir;
  const auto plan = plan_scheme_entry("quillon", "Quillon", inputs_in(dir));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->applications_dir, dir.path() / "share/applications");
  EXPECT_EQ(plan->file_name, "quillon-native-app-handler.desktop");
  // The path is quoted so that a space in it would not split the command; %u is the desktop entry
  // code that the launcher replaces with the opened URL.
  EXPECT_EQ(plan->launch_command, "\"/opt/quillon/quillon-native-app\" %u");
  EXPECT_EQ(plan->mime_type, "x-scheme-handler/quillon");
}

TEST(SchemeEntryPlan, launches_the_appimage_when_running_from_one_that_is_named) {
  struct Case {
    std::optional<std::filesystem::path> appimage;
    std::string launch_command;
  };
  // An AppImage whose variable is empty names no file: the executable in
  // its image is what can be started.
  for (const Case& c : {Case{"/home/u/Apps/Quillon.AppImage", "\"/home/u/Apps/Quillon.AppImage\" %u"},
                        Case{"", "\"/opt/quillon/quillon-native-app\" %u"}}) {
    TempDir dir;
    auto inputs = inputs_in(dir);
    inputs.running.appimage = c.appimage;
    const auto plan = plan_scheme_entry("quillon", "Quillon", inputs);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->launch_command, c.launch_command) << *c.appimage;
    // The file name still comes from the executable, so both ways of starting the application
    // share one entry.
    EXPECT_EQ(plan->file_name, "quillon-native-app-handler.desktop");
  }
}

TEST(SchemeEntryPlan, replaces_invalid_bytes_of_the_executable_name) {
  TempDir dir;
  auto inputs = inputs_in(dir);
  // The byte 0xff never occurs in valid UTF-8. Only the last path component reaches the file name,
  // where the byte becomes U+FFFD, written EF BF BD. The AppImage path set below keeps the invalid
  // bytes out of the launch command.
  inputs.running.executable = "/opt/q\xff/quillon\xff";
  inputs.running.appimage = "/opt/q.AppImage";
  const auto plan = plan_scheme_entry("quillon", "Quillon", inputs);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->file_name, "quillon\xef\xbf\xbd-handler.desktop");
}

TEST(SchemeEntryPlan, fails_without_what_it_is_made_of) {
  TempDir dir;
  auto no_executable = inputs_in(dir);
  // With no AppImage in the base inputs either, nothing is left to launch.
  no_executable.running.executable.clear();
  auto no_data_dir = inputs_in(dir);
  no_data_dir.data_dir.reset();
  auto hostile = inputs_in(dir);
  // A line break would end the entry's Exec line and turn the rest of the path into a second key,
  // so the plan must fail.
  hostile.running.appimage = "/tmp/x\nExec=/bin/evil";
  for (const auto& inputs : {no_executable, no_data_dir, hostile}) {
    EXPECT_FALSE(plan_scheme_entry("quillon", "Quillon", inputs).has_value());
  }
}

TEST(RegistrationInputs, finds_the_data_folder_as_the_desktop_does) {
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::string expected;
  };
  // HOME stays fixed for the whole loop because the fallback is built from it: an unset, empty or
  // relative XDG_DATA_HOME gives .local/share below it.
  const ScopedEnv home("HOME", "/home/tech");
  for (const auto& c : {Case{"/srv/data", "/srv/data"}, Case{std::nullopt, "/home/tech/.local/share"},
                        Case{"", "/home/tech/.local/share"}, Case{"relative/dir", "/home/tech/.local/share"}}) {
    const ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(RegistrationInputs::from_process().data_dir, std::filesystem::path(c.expected))
        << c.xdg_data_home.value_or("(unset)");
  }
}

class SchemeRegistration : public ::testing::Test {
 protected:
  TempDir dir;
  // Members are initialised in the order they are declared, so dir must stay above the two paths
  // built from it.
  std::filesystem::path bin = dir.path() / "bin";
  std::filesystem::path log = dir.path() / "calls.log";
  void SetUp() override { std::filesystem::create_directories(bin); }
};

TEST_F(SchemeRegistration, writes_the_entry_then_runs_both_desktop_programs_in_order) {
  write_recorder(bin, "update-desktop-database", log, 1);
  write_recorder(bin, "xdg-mime", log, 3);
  const ScopedEnv path("PATH", bin.string());
  const auto registered = rt::block_on(register_scheme("quillon", "Quillon", inputs_in(dir)));
  ASSERT_TRUE(registered.has_value()) << registered.error();
  const auto applications = (dir.path() / "share/applications").string();
  // Each call leaves one line, the program's name and its arguments parted by bars, so the order
  // of the lines shows the order of the calls.
  EXPECT_EQ(read_text(log), "update-desktop-database|" + applications +
                                "\n"
                                "xdg-mime|default|quillon-native-app-handler.desktop|x-scheme-handler/quillon\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "share/applications/quillon-native-app-handler.desktop"));
}

TEST_F(SchemeRegistration, runs_both_programs_even_when_the_entry_is_left_unchanged) {
  write_recorder(bin, "update-desktop-database", log);
  write_recorder(bin, "xdg-mime", log);
  const ScopedEnv path("PATH", bin.string());
  ASSERT_TRUE(rt::block_on(register_scheme("quillon", "Quillon", inputs_in(dir))).has_value());
  ASSERT_TRUE(rt::block_on(register_scheme("quillon", "Quillon", inputs_in(dir))).has_value());
  // Two registrations with two programs each make four lines; skipping the programs for an
  // unchanged entry would leave two.
  EXPECT_EQ(std::ranges::count(read_text(log), '\n'), 4);
}

TEST_F(SchemeRegistration, fails_naming_the_program_that_cannot_be_started) {
  write_recorder(bin, "update-desktop-database", log);
  // PATH holds nothing but bin, where no xdg-mime was written, so starting it fails even on a
  // machine that has it installed.
  const ScopedEnv path("PATH", bin.string());
  const auto registered = rt::block_on(register_scheme("quillon", "Quillon", inputs_in(dir)));
  ASSERT_FALSE(registered.has_value());
  EXPECT_NE(registered.error().find("xdg-mime"), std::string::npos) << registered.error();
}

TEST_F(SchemeRegistration, starts_no_program_when_the_entry_cannot_be_written) {
  write_recorder(bin, "update-desktop-database", log);
  write_recorder(bin, "xdg-mime", log);
  const ScopedEnv path("PATH", bin.string());
  // A plain file where the data folder should be: the applications folder
  // cannot be created below it.
  testing::write_text(dir.path() / "share", "not a folder");
  const auto registered = rt::block_on(register_scheme("quillon", "Quillon", inputs_in(dir)));
  EXPECT_FALSE(registered.has_value());
  // The log appears when a recorder first runs, so its absence shows that neither program was
  // started.
  EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace quillon::auth
