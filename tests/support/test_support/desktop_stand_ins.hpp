// Small helpers for the sign-in tests: a temporary folder, scoped
// environment variables and recording stand-ins for desktop programs.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/scoped_env.hpp"

namespace quillon::auth::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-auth-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using test_support::ScopedEnv;

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A stand-in program that appends its name and arguments, one line per
// call with the arguments separated by "|", to `log`, then exits with
// `status`.
inline void write_recorder(const std::filesystem::path& dir, const std::string& name, const std::filesystem::path& log,
                           int status = 0) {
  const auto path = dir / name;
  write_text(path,
             "#!/bin/sh\n"
             "line='" +
                 name +
                 "'\n"
                 "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                 "printf '%s\\n' \"$line\" >> '" +
                 log.string() +
                 "'\n"
                 "exit " +
                 std::to_string(status) + "\n");
  ::chmod(path.c_str(), 0755);
}

}  // namespace quillon::auth::testing
