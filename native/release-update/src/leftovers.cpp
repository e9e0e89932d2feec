#include "release_update/leftovers.hpp"

#include <unistd.h>

namespace quillon::release {

TemporaryPackages& TemporaryPackages::of_process() {
  // Never destroyed: a download on a pool thread may still use it while
  // the process ends.
  static auto* packages = new TemporaryPackages;
  return *packages;
}

TemporaryPackages::Work::~Work() {
  if (owner_ == nullptr) return;
  std::lock_guard lock(owner_->mutex_);
  if (--owner_->running_ == 0) owner_->idle_.notify_all();
}

std::optional<TemporaryPackages::Work> TemporaryPackages::begin() {
  std::lock_guard lock(mutex_);
  if (ending_) return std::nullopt;
  ++running_;
  return Work(this);
}

void TemporaryPackages::created(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  files_.insert(file);
}

void TemporaryPackages::remove(const std::filesystem::path& file) {
  (void)::unlink(file.c_str());
  std::lock_guard lock(mutex_);
  files_.erase(file);
}

bool TemporaryPackages::clear_before_exit(std::chrono::milliseconds limit, std::stop_token interrupted) {
  std::unique_lock lock(mutex_);
  ending_ = true;
  lock.unlock();
  // Wakes running downloads, which then end and delete their files.
  ending_source_.request_stop();
  lock.lock();
  const bool idle = idle_.wait_for(lock, interrupted, limit, [this] { return running_ == 0; });
  // A tool still running at the limit is deemed stuck and keeps its file;
  // an interrupted wait takes the files along.
  if (!idle && !interrupted.stop_requested()) return false;
  for (const auto& file : files_) (void)::unlink(file.c_str());
  files_.clear();
  return idle;
}

}  // namespace quillon::release
