// The temporary package files of this process and the work that still uses
// them, so that the program leaves none behind however it ends (short of a
// crash): the window closed, a termination signal, a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>

namespace quillon::release {

class TemporaryPackages {
 public:
  // The process's one record, used by the download and the installation.
  [[nodiscard]] static TemporaryPackages& of_process();

  // One download or installation in progress, from begin() to destruction.
  class Work {
   public:
    Work(Work&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Work& operator=(Work&&) = delete;
    ~Work();

   private:
    friend class TemporaryPackages;
    explicit Work(TemporaryPackages* owner) : owner_(owner) {}
    TemporaryPackages* owner_;
  };

  // Nothing once the program has begun to end: no new work may start then.
  [[nodiscard]] std::optional<Work> begin();
  // Stopped when the program begins to end, so that a download waiting on
  // the network is woken at once.
  [[nodiscard]] std::stop_token ending_token() const { return ending_source_.get_token(); }

  // A temporary package was created at `file`.
  void created(const std::filesystem::path& file);
  // Deletes `file` (a failure, or a file already moved away, is ignored).
  void remove(const std::filesystem::path& file);

  // The program is ending: no new work starts, downloads stop, and work
  // still running (an installation) is waited for, at most `limit`. Then
  // every temporary package is deleted; if work still runs at the limit,
  // the files are left to it rather than pulled from under a package tool.
  // A stop of `interrupted` (the user or the session insists on the end)
  // ends the wait at once and deletes the files all the same: the process
  // is about to go, and nothing would delete them later. Answers whether
  // the work had ended and everything was cleared.
  bool clear_before_exit(std::chrono::milliseconds limit, std::stop_token interrupted = {});

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any idle_;       // _any: its wait can be interrupted
  std::set<std::filesystem::path> files_;  // guarded by mutex_
  int running_ = 0;                        // guarded by mutex_
  bool ending_ = false;                    // guarded by mutex_
  std::stop_source ending_source_;         // thread-safe itself
};

// How long the program, on its way out, waits for a package tool that is
// still installing: maintainer scripts may take minutes, and an
// installation cut off half-way can leave the system's package database
// broken. Past this the tool is deemed stuck and left to finish alone.
inline constexpr std::chrono::minutes installation_exit_wait{10};

}  // namespace quillon::release
