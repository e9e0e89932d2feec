#include "release_update/install.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace quillon::release {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

enum class PackageKind { debian, rpm };

// How a package tool ended, as the decimal exit code, or "signal N" when a
// signal ended it and there is no exit code.
std::string end_text(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return std::to_string(WEXITSTATUS(status));
}

struct Started {
  int status = 0;  // the wait status
};

// Runs argv (program looked up through PATH, no shell) with this program's
// standard streams and environment, and waits for it to end.
Result<Started> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) return fail(os_error_text(error));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return Started{status};
}

}  // namespace

Result<void> install_linux_artifact(const std::filesystem::path& path, std::string_view format) {
  const std::string text = path.string();
  PackageKind kind;
  if (format == "deb" || text.ends_with(".deb")) {
    kind = PackageKind::debian;
  } else if (format == "rpm" || text.ends_with(".rpm")) {
    kind = PackageKind::rpm;
  } else {
    return fail("Unsupported Linux package format for background installation.");
  }
  const char* user = std::getenv("USER");
  const bool as_root = user != nullptr && std::string_view(user) == "root";
  const std::string tool = kind == PackageKind::debian ? "dpkg" : "rpm";
  std::vector<std::string> argv = {tool, kind == PackageKind::debian ? "-i" : "-U", text};
  if (!as_root) argv.insert(argv.begin(), "pkexec");

  auto ended = run_and_wait(argv);
  if (!ended) return fail("Failed to execute " + std::string(as_root ? "" : "pkexec ") + tool + ": " + ended.error());
  const int status = ended->status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (kind == PackageKind::debian) return fail("Linux package installation failed with exit code " + end_text(status));
  return fail("RPM package installation failed with exit code " + end_text(status));
}

Result<void> install_platform_artifact(const std::filesystem::path& path, std::string_view format) {
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage == nullptr) return install_linux_artifact(path, format);
  // The running copy is an AppImage: the new one takes its place by a
  // rename, which is atomic, so the old file stays whole until then.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) (void)::chmod(path.c_str(), 0755);
  if (::rename(path.c_str(), appimage) != 0) return fail("Failed to replace AppImage: " + os_error_text(errno));
  return {};
}

Result<void> run_installation_job(const std::filesystem::path& path, std::string_view format) {
  Result<void> outcome = install_platform_artifact(path, format);
  (void)::unlink(path.c_str());
  return outcome;
}

std::filesystem::path relaunch_target() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0') return appimage;
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return {};
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted) && ::access(exe.c_str(), X_OK) != 0) exe.resize(exe.size() - deleted.size());
  return exe;
}

void relaunch_app() {
  const std::filesystem::path target = relaunch_target();
  if (!target.empty()) {
    std::string program = target.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    (void)::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  }
  // End at once with status 0. Running static destructors here, on a dialog
  // thread while the toolkit's threads still run, could crash on the way out.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace quillon::release
