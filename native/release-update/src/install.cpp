#include "release_update/install.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "process/process.hpp"
#include "program/running_copy.hpp"
#include "release_update/leftovers.hpp"

namespace quillon::release {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

enum class PackageKind { debian, rpm };

}  // namespace

rt::Task<Result<void>> install_linux_artifact(std::filesystem::path path, std::string format) {
  const std::string text = path.string();
  PackageKind kind;
  if (format == "deb" || text.ends_with(".deb")) {
    kind = PackageKind::debian;
  } else if (format == "rpm" || text.ends_with(".rpm")) {
    kind = PackageKind::rpm;
  } else {
    co_return fail("Unsupported Linux package format for background installation.");
  }
  const char* user = std::getenv("USER");
  const bool as_root = user != nullptr && std::string_view(user) == "root";
  const std::string tool = kind == PackageKind::debian ? "dpkg" : "rpm";
  std::vector<std::string> argv = {tool, kind == PackageKind::debian ? "-i" : "-U", text};
  if (!as_root) argv.insert(argv.begin(), "pkexec");

  // Streams inherited: the tool's own messages reach the user's terminal.
  // It stays in this program's process group: with no graphical agent
  // running, pkexec asks for the password on that terminal, which a
  // background process group may not read (it would be stopped there).
  process::Command command{.argv = std::move(argv), .own_process_group = false};
  auto ended = co_await process::run(std::move(command));
  if (!ended)
    co_return fail("Failed to execute " + std::string(as_root ? "" : "pkexec ") + tool + ": " + ended.error());
  if (ended->succeeded()) co_return Result<void>{};
  if (kind == PackageKind::debian) co_return fail("Linux package installation failed with exit code " + ended->text());
  co_return fail("RPM package installation failed with exit code " + ended->text());
}

rt::Task<Result<void>> install_platform_artifact(std::filesystem::path path, std::string format) {
  const std::optional<std::filesystem::path> appimage = program::running_copy().appimage;
  if (!appimage) co_return co_await install_linux_artifact(std::move(path), std::move(format));
  // The running copy is an AppImage: the new one takes its place by a
  // rename, which is atomic, so the old file stays whole until then. An
  // AppImage whose file is not named cannot be replaced: the rename fails.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) (void)::chmod(path.c_str(), 0755);
  if (::rename(path.c_str(), appimage->c_str()) != 0)
    co_return fail("Failed to replace AppImage: " + os_error_text(errno));
  co_return Result<void>{};
}

rt::Task<Result<void>> run_installation(std::filesystem::path path, std::string format) {
  auto& packages = TemporaryPackages::of_process();
  // Counted as work in progress: a program that ends meanwhile waits for
  // the package tool rather than pull the file from under it. Once it has
  // begun to end, no installation starts.
  auto work = packages.begin();
  if (!work) {
    packages.remove(path);
    co_return fail("the program is closing");
  }
  Result<void> outcome = co_await install_platform_artifact(path, std::move(format));
  packages.remove(path);
  co_return outcome;
}

Result<void> start_new_instance() {
  std::filesystem::path target = program::running_copy().launch_file();
  if (target.empty()) return fail("the program's own file could not be found");
  // A bare name would be looked up through PATH; the target is a file.
  std::error_code ec;
  if (target.is_relative()) target = std::filesystem::absolute(target, ec);
  auto started = process::start({.argv = {target.string()}});
  if (!started) return fail(target.string() + ": " + started.error());
  return {};
}

}  // namespace quillon::release
