#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "program/running_copy.hpp"
#include "test_support/desktop_stand_ins.hpp"

extern char** environ;

namespace quillon::program {
namespace {

namespace fs = std::filesystem;
using auth::testing::TempDir;
using test_support::ScopedEnv;

TEST(RunningCopy, counts_any_appimage_variable_and_starts_the_file_it_names) {
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  struct Case {
    std::optional<std::string> appimage;
    bool is_appimage;
    fs::path launch_file;
  };
  const Case cases[] = {
      {std::nullopt, false, executable},
      // Set but empty: an AppImage all the same, whose file is not named.
      {"", true, executable},
      {"/opt/Quillon.AppImage", true, "/opt/Quillon.AppImage"},
  };
  for (const Case& c : cases) {
    const ScopedEnv appimage("APPIMAGE", c.appimage);
    const RunningCopy copy = running_copy();
    const std::string name = c.appimage ? "\"" + *c.appimage + "\"" : "(unset)";
    EXPECT_EQ(copy.is_appimage(), c.is_appimage) << name;
    EXPECT_EQ(copy.appimage, c.appimage ? std::optional<fs::path>(*c.appimage) : std::nullopt) << name;
    EXPECT_EQ(copy.executable, executable) << name;
    EXPECT_EQ(copy.launch_file(), c.launch_file) << name;
  }
}

// Runs a copy of the reporting program from `dir`, lets `meanwhile` change
// its file, then reads what the copy says about itself.
std::string reported_by_a_copy_in(const fs::path& dir, void (*meanwhile)(const fs::path& file)) {
  const fs::path file = dir / "quillon-native-app";
  fs::copy_file(PRINT_RUNNING_COPY, file);
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return "no pipes";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  const std::string path = file.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) return "not started";
  meanwhile(file);
  (void)::write(to_child[1], "\n", 1);
  ::close(to_child[1]);
  std::string out;
  char buffer[512];
  for (ssize_t got; (got = ::read(from_child[0], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  ::close(from_child[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(RunningCopy, names_where_its_file_is_after_the_file_was_replaced_or_removed) {
  struct Case {
    const char* what;
    void (*meanwhile)(const fs::path& file);
  };
  const Case cases[] = {
      // A package tool writes the new file beside the old and renames it
      // over: the kernel now names the running one "<path> (deleted)".
      {"replaced by a package upgrade",
       [](const fs::path& running) {
         const fs::path next = running.parent_path() / "next";
         fs::copy_file(running, next);
         fs::rename(next, running);
       }},
      {"removed", [](const fs::path& running) { fs::remove(running); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = (dir.path() / "quillon-native-app").string();
    // The executable, then the file that starts the program again.
    EXPECT_EQ(reported_by_a_copy_in(dir.path(), c.meanwhile), file + "\n" + file + "\n") << c.what;
  }
}

}  // namespace
}  // namespace quillon::program
