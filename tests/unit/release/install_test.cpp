/*
 * Tests the installing of a downloaded package and the restart afterwards, without touching the
 * system's own package tools. The fixture puts shell scripts named pkexec, dpkg and rpm into a
 * temporary folder and makes that folder the whole PATH, so the code under test starts the
 * scripts, and a log shows what was called. USER selects between a direct call and one through
 * pkexec, and APPIMAGE switches to replacing a file instead. Asynchronous installs are run to
 * their end with rt::block_on; start_new_instance is called directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "release_update/install.hpp"
#include "runtime/runtime_internals.hpp"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. calls() relies on this: when no tool ran
// there is no log, and the result is "".
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // Only the first call for a name records the old value. SetUp and the test body may both set
    // APPIMAGE, and a second save would keep the fixture's value instead of the one from outside.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  // An empty optional means the variable was not set and has to be unset again, not set to "".
  std::map<std::string, std::optional<std::string>> saved_;
};

// A PATH folder with recording stand-ins for pkexec, dpkg and rpm. Each
// call appends "<tool> <args...> [file]" to calls.log ("file" when its last
// argument named an existing regular file at that moment); <tool>.exit
// makes a tool exit with that code, <tool>.signal makes it kill itself.
// pkexec runs the rest of its arguments through PATH, as the real one does.
class Install : public testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a "/", which must not make a
    // nested folder that TearDown would leave behind.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("quillon-install-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    for (const char* tool : {"pkexec", "dpkg", "rpm"}) stand_in(tool);
    env_.set("PATH", (dir_ / "bin").string());
    // Any user but root goes through pkexec, so this is the usual case; tests that want the direct
    // call set root.
    env_.set("USER", "technician");
    env_.set("APPIMAGE", std::nullopt);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void stand_in(const std::string& tool) {
    const fs::path script = dir_ / "bin" / tool;
    const std::string d = dir_.string();
    // The log line is written before the signal and exit checks, so a call that is made to fail is
    // still recorded. pkexec ends in exec, so the exit code of dpkg or rpm becomes its own, as in
    // the row where dpkg fails with 1 behind pkexec.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "line=\"" << tool << "\"; for a in \"$@\"; do line=\"$line $a\"; last=\"$a\"; done\n"
                          << "[ -f \"$last\" ] && line=\"$line [file]\"\n"
                          << "echo \"$line\" >> '" << d << "/calls.log'\n"
                          << "[ -f '" << d << "/" << tool << ".signal' ] && kill -s KILL $$\n"
                          << "if [ -f '" << d << "/" << tool << ".exit' ]; then read code < '" << d << "/" << tool
                          << ".exit'; exit $code; fi\n"
                          << (tool == "pkexec" ? "exec \"$@\"\n" : "exit 0\n");
    // The stream creates the script without execute permission, and it could not be started
    // without this.
    fs::permissions(script, fs::perms::owner_all);
  }
  void exit_code(const std::string& tool, int code) { std::ofstream(dir_ / (tool + ".exit")) << code; }
  void killed(const std::string& tool) { std::ofstream(dir_ / (tool + ".signal")) << ""; }
  fs::path package(const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "package bytes";
    return path;
  }
  std::string calls() { return read_file(dir_ / "calls.log"); }

  fs::path dir_;
  // Is destroyed after TearDown has run, which puts the environment back even when a test ends
  // early on an ASSERT.
  ScopedEnv env_;
};

struct Case {
  const char* name;
  std::optional<std::string> user;
  const char* format;
  const char* file;
  const char* expected_calls;  // with {} for the package path
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class InstallCommand : public Install, public testing::WithParamInterface<Case> {};

TEST_P(InstallCommand, runs_the_package_tool_for_the_kind_and_user) {
  const fs::path path = package(GetParam().file);
  env_.set("USER", GetParam().user);
  const auto result = rt::block_on(install_platform_artifact(path, GetParam().format));
  ASSERT_TRUE(result) << result.error();
  std::string expected = GetParam().expected_calls;
  // Fills in the package path, which is known only at run time, for each {}. The search starts
  // again from the front every time, so the path itself must not contain {}.
  for (std::size_t at; (at = expected.find("{}")) != std::string::npos;) expected.replace(at, 2, path.string());
  EXPECT_EQ(calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InstallCommand,
    testing::Values(
        Case{"deb_through_pkexec", "technician", "deb", "p.bin", "pkexec dpkg -i {} [file]\ndpkg -i {} [file]\n"},
        Case{"deb_as_root_directly", "root", "deb", "p.bin", "dpkg -i {} [file]\n"},
        Case{"rpm_through_pkexec", "technician", "rpm", "p.bin", "pkexec rpm -U {} [file]\nrpm -U {} [file]\n"},
        Case{"rpm_as_root_directly", "root", "rpm", "p.bin", "rpm -U {} [file]\n"},
        Case{"user_unset_still_uses_pkexec", std::nullopt, "deb", "p.bin",
             "pkexec dpkg -i {} [file]\ndpkg -i {} [file]\n"},
        Case{"root_in_other_case_uses_pkexec", "Root", "rpm", "p.bin", "pkexec rpm -U {} [file]\nrpm -U {} [file]\n"},
        Case{"empty_format_and_rpm_path", "root", "", "quillon-update-1.rpm", "rpm -U {} [file]\n"},
        Case{"empty_format_and_deb_path", "root", "", "quillon-update-1.deb", "dpkg -i {} [file]\n"},
        Case{"deb_format_wins_over_rpm_path", "root", "deb", "p.rpm", "dpkg -i {} [file]\n"},
        Case{"deb_path_wins_over_rpm_format", "root", "rpm", "p.deb", "dpkg -i {} [file]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Install, refuses_a_package_kind_it_cannot_tell_case_sensitively) {
  // Neither the format nor the ending fits in these pairs: the comparison respects case, and
  // "p.rpm.gz" does not end in ".rpm".
  for (const auto& [format, file] : {std::pair{"DEB", "p.DEB"}, std::pair{"", "p.bin"},
                                     std::pair{"AppImage", "p.rpm.gz"}, std::pair{"Rpm", "p.RPM"}}) {
    const auto result = rt::block_on(install_platform_artifact(package(file), format));
    ASSERT_FALSE(result) << format << " " << file;
    EXPECT_EQ(result.error(), "Unsupported Linux package format for background installation.");
  }
  // The kind is settled before any tool starts, so nothing was logged.
  EXPECT_EQ(calls(), "");
}

TEST_F(Install, reports_how_the_package_tool_ended) {
  struct Ending {
    const char* user;
    const char* format;
    const char* tool;  // the stand-in that fails
    bool by_signal;
    // Not used when the tool is ended by a signal; those rows expect "signal 9", the number of
    // SIGKILL, in place of a code.
    int code;
    const char* message;
  };
  for (const Ending& e : {
           Ending{"technician", "deb", "pkexec", false, 126, "Linux package installation failed with exit code 126"},
           Ending{"technician", "deb", "dpkg", false, 1, "Linux package installation failed with exit code 1"},
           Ending{"root", "rpm", "rpm", false, 3, "RPM package installation failed with exit code 3"},
           Ending{"technician", "rpm", "pkexec", false, 127, "RPM package installation failed with exit code 127"},
           Ending{"root", "deb", "dpkg", true, 0, "Linux package installation failed with exit code signal 9"},
           Ending{"technician", "rpm", "pkexec", true, 0, "RPM package installation failed with exit code signal 9"},
       }) {
    // The rows share one folder, so the marks of the row before must go first, or its tool would
    // fail again. Removing a file that is not there is no error.
    fs::remove(dir_ / "pkexec.exit"), fs::remove(dir_ / "dpkg.exit"), fs::remove(dir_ / "rpm.exit");
    fs::remove(dir_ / "pkexec.signal"), fs::remove(dir_ / "dpkg.signal"), fs::remove(dir_ / "rpm.signal");
    if (e.by_signal)
      killed(e.tool);
    else
      exit_code(e.tool, e.code);
    env_.set("USER", e.user);
    const auto result = rt::block_on(install_platform_artifact(package("p.bin"), e.format));
    ASSERT_FALSE(result) << e.message;
    EXPECT_EQ(result.error(), e.message);
  }
}

TEST_F(Install, reports_a_package_tool_that_cannot_be_started) {
  fs::remove(dir_ / "bin" / "pkexec");
  fs::remove(dir_ / "bin" / "rpm");
  auto result = rt::block_on(install_platform_artifact(package("p.deb"), "deb"));
  ASSERT_FALSE(result);
  // Only pkexec is missing here, while dpkg is still in the folder. The message names the whole
  // command, and the empty log at the end shows that dpkg was not tried without pkexec.
  EXPECT_EQ(result.error(), "Failed to execute pkexec dpkg: No such file or directory");
  result = rt::block_on(install_platform_artifact(package("p.rpm"), "rpm"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to execute pkexec rpm: No such file or directory");
  env_.set("USER", "root");
  result = rt::block_on(install_platform_artifact(package("p.rpm"), "rpm"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to execute rpm: No such file or directory");
  EXPECT_EQ(calls(), "");
}

TEST_F(Install, moves_the_package_over_the_appimage_whatever_its_format) {
  const fs::path appimage = dir_ / "Quillon.AppImage";
  std::ofstream(appimage) << "old version";
  const fs::path path = package("quillon-update-1.deb");
  ::chmod(path.c_str(), 0600);
  // Taken before the installation, because the package no longer exists under its own path
  // afterwards.
  struct stat original {};
  ASSERT_EQ(::stat(path.c_str(), &original), 0);
  env_.set("APPIMAGE", appimage.string());
  const auto result = rt::block_on(run_installation(path, "deb"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(appimage), "package bytes");
  struct stat replaced {};
  ASSERT_EQ(::stat(appimage.c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_ino, original.st_ino);  // renamed, not copied
  // The package was set to 0600 above, so the execute permission must come from the installation.
  // Without it the new AppImage could not be started.
  EXPECT_EQ(replaced.st_mode & 07777, 0755u);
  EXPECT_EQ(calls(), "");
}

TEST_F(Install, counts_an_empty_appimage_variable_as_an_appimage) {
  env_.set("APPIMAGE", "");
  const auto result = rt::block_on(install_platform_artifact(package("p.deb"), "deb"));
  ASSERT_FALSE(result);
  // An empty value still selects the AppImage way, and renaming onto an empty path fails with this
  // system error. No package tool is tried instead.
  EXPECT_EQ(result.error(), "Failed to replace AppImage: No such file or directory");
  EXPECT_EQ(calls(), "");
}

TEST_F(Install, reports_an_appimage_on_another_file_system) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm to stand for another file system";
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(dir_.c_str(), &a), 0);
  ASSERT_EQ(::stat("/dev/shm", &b), 0);
  // A rename fails across file systems only, so the test means nothing when both folders lie on
  // the same one.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "the temporary folder and /dev/shm share a file system";
  const fs::path appimage = fs::path("/dev/shm") / ("quillon-test-" + std::to_string(::getpid()) + ".AppImage");
  std::ofstream(appimage) << "old version";
  env_.set("APPIMAGE", appimage.string());
  const auto result = rt::block_on(install_platform_artifact(package("p.bin"), ""));
  // Reads and removes the file before the first ASSERT. It lies outside the fixture's folder, so
  // TearDown would not clean it up if the test ended early.
  const std::string kept = read_file(appimage);
  fs::remove(appimage);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to replace AppImage: Invalid cross-device link");
  // The failed replacement must leave the old program whole, so that there is still something to
  // start.
  EXPECT_EQ(kept, "old version");
}

TEST_F(Install, deletes_the_package_after_every_installation_attempt) {
  const fs::path good = package("good.deb");
  ASSERT_TRUE(rt::block_on(run_installation(good, "deb")));
  EXPECT_FALSE(fs::exists(good));
  // The same test goes on with a failing pkexec: the package is deleted there too, and the tool's
  // error is still the result.
  exit_code("pkexec", 126);
  const fs::path refused = package("refused.deb");
  const auto result = rt::block_on(run_installation(refused, "deb"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Linux package installation failed with exit code 126");
  EXPECT_FALSE(fs::exists(refused));
}

// The restarted program is a script that writes its argument count into a
// FIFO, which the test reads within a bound.
TEST_F(Install, starts_the_running_copy_anew_without_arguments) {
  const fs::path fifo = dir_ / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path target = dir_ / "Quillon.AppImage";
  std::ofstream(target) << "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" << fifo.string() << "'\n";
  fs::permissions(target, fs::perms::owner_all);
  // Opened before the start and without blocking, since a blocking open would wait for a writer
  // that does not exist yet. With a reader in place, the script's own open for writing does not
  // block either.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  env_.set("APPIMAGE", target.string());

  const auto started = start_new_instance();
  ASSERT_TRUE(started) << started.error();
  pollfd ready{.fd = reader, .events = POLLIN, .revents = 0};
  // The start does not tell when the script gets to run, so the test waits up to 30 seconds for
  // its output and then fails instead of hanging.
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1) << "the new instance never started";
  // Zeroed, and read one byte short of its size, so the text always ends in a null for the string
  // comparison.
  char text[16] = {};
  EXPECT_GT(::read(reader, text, sizeof text - 1), 0);
  ::close(reader);
  // The script prints $#, the number of its arguments without its own name, so "0" means that none
  // were passed on.
  EXPECT_STREQ(text, "0\n");
}

TEST_F(Install, says_which_file_could_not_be_started_and_why) {
  const fs::path plain = dir_ / "plain.AppImage";
  std::ofstream(plain) << "#!/bin/sh\n";
  const fs::path broken = dir_ / "broken.AppImage";
  std::ofstream(broken) << "package bytes, not a program";
  fs::permissions(broken, fs::perms::owner_all);
  struct Case {
    fs::path target;
    const char* reason;
  };
  // Each target fails for its own reason: no execute permission, execute permission but no format
  // the kernel knows, and no file at all. The second must be reported as an error and not handed
  // to a shell, as execvp would do.
  for (const Case& c : {Case{plain, "Permission denied"}, Case{broken, "Exec format error"},
                        Case{dir_ / "gone.AppImage", "No such file or directory"}}) {
    env_.set("APPIMAGE", c.target.string());
    const auto started = start_new_instance();
    ASSERT_FALSE(started) << c.target;
    EXPECT_EQ(started.error(), c.target.string() + ": " + c.reason);
  }
}

}  // namespace
}  // namespace quillon::release
