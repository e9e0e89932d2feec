#include "process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

extern char** environ;

namespace quillon::process {
namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

// Debian 12's C library declares the pidfd calls without C linkage, so the
// system calls are made directly.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Waits for a child that is known to end soon (it has been killed, or it
// has ended already).
void reap_now(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// The time limit's handle on the child. It holds a pidfd of its own, so a
// kill that comes late, after the wait has ended and the child has been
// reaped, finds the process gone instead of reaching whatever process has
// taken over its number. The child's process group is signalled only while
// the child is unreaped: until then its number cannot name another group.
struct Limit {
  Fd pidfd;
  pid_t group = 0;  // the child's own process group; 0 when it shares ours
  std::mutex mutex;
  bool reaped = false;  // guarded by mutex; set just before the child is reaped
  std::atomic<bool> killed{false};
};

// The timer's completion: kills the child and the rest of its process group
// unless the wait cancelled it or the child is being reaped.
struct KillAtLimit {
  std::shared_ptr<Limit> limit;
  void operator()(std::error_code error) const {
    if (error) return;
    std::lock_guard lock(limit->mutex);
    if (limit->reaped) return;
    // Marked before the kill: the child's end can wake the waiting task on
    // another thread before pidfd_kill has even returned here.
    limit->killed = true;
    if (pidfd_kill(limit->pidfd.get()) != 0) limit->killed = false;
    // What the child started: a script's commands, their children.
    if (limit->group > 0) (void)::kill(-limit->group, SIGKILL);
  }
};

// A started child that has not been reaped: its pid, and a pidfd that names
// exactly this process and becomes readable when it ends.
struct Child {
  pid_t pid = 0;
  Fd pidfd;
  std::shared_ptr<Limit> limit;  // with a time limit only
};

// posix_spawn's attributes and file actions for one command, released on
// every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child starts with an empty signal mask and every signal at its
  // default disposition: a thread of the runtime blocks every signal, and
  // the toolkit ignores some, and a child must inherit neither.
  int clean_signals() {
    sigset_t none;
    sigemptyset(&none);
    // Every signal, the two real-time signals that the C library keeps for
    // itself included: sigfillset leaves those out, and the spawn would then
    // hand them to the new program ignored.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    int error = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return error;
  }

  // The child leads a new process group, whose number is its own.
  int own_process_group() {
    short flags = 0;
    int error = ::posix_spawnattr_getflags(&attributes_, &flags);
    if (error == 0) error = ::posix_spawnattr_setpgroup(&attributes_, 0);
    if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    return error;
  }

  int route(int target, const Stream& stream, int null_mode) {
    switch (stream.kind()) {
      case Stream::Kind::inherit:
        return 0;
      case Stream::Kind::null:
        return ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", null_mode, 0);
      case Stream::Kind::descriptor:
        return ::posix_spawn_file_actions_adddup2(&actions_, stream.fd(), target);
    }
    return EINVAL;
  }

  int spawn(pid_t* pid, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawnp searches PATH only for a name without "/", and never
    // falls back to a shell for a file it cannot execute.
    return ::posix_spawnp(pid, args[0], &actions_, &attributes_, args.data(), environ);
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

Result<Child> spawn(const Command& command) {
  if (command.argv.empty()) return fail("no program to start");
  SpawnSetup setup;
  int error = setup.clean_signals();
  if (error == 0 && command.own_process_group) error = setup.own_process_group();
  if (error == 0) error = setup.route(STDIN_FILENO, command.input, O_RDONLY);
  if (error == 0) error = setup.route(STDOUT_FILENO, command.output, O_WRONLY);
  if (error == 0) error = setup.route(STDERR_FILENO, command.error, O_WRONLY);
  if (error != 0) return fail(os_text(error));
  pid_t pid = 0;
  error = setup.spawn(&pid, command.argv);
  if (error != 0) return fail(os_text(error));

  // The child is ours until we reap it, so its number cannot be reused
  // before the pidfd is opened, even if it has ended already.
  Child child{.pid = pid, .pidfd = Fd(pidfd_open(pid)), .limit = nullptr};
  int why = errno;
  if (child.pidfd.get() >= 0 && command.time_limit) {
    child.limit = std::make_shared<Limit>();
    child.limit->group = command.own_process_group ? pid : 0;
    child.limit->pidfd.reset(::fcntl(child.pidfd.get(), F_DUPFD_CLOEXEC, 0));
    why = errno;
  }
  if (child.pidfd.get() < 0 || (child.limit && child.limit->pidfd.get() < 0)) {
    // Without a pidfd the child could only be watched by a thread blocked in
    // waitpid; end it now rather than leave it unwatched.
    ::kill(command.own_process_group ? -pid : pid, SIGKILL);
    reap_now(pid, nullptr);
    return fail("the started program could not be watched: " + os_text(why));
  }
  return child;
}

rt::Task<Ending> wait_for_end(Child child, std::optional<std::chrono::milliseconds> time_limit) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  if (child.limit && time_limit) {
    timer.expires_after(*time_limit);
    timer.async_wait(KillAtLimit{child.limit});
  }
  asio::posix::stream_descriptor exit_notice(executor, child.pidfd.release());
  std::error_code error;
  co_await exit_notice.async_wait(asio::posix::descriptor_base::wait_read,
                                  asio::redirect_error(asio::use_awaitable, error));
  timer.cancel();
  if (error) {
    // The kernel's notice cannot fail for a pidfd; should it all the same,
    // the child is ended so that the wait below is short.
    pidfd_kill(exit_notice.native_handle());
  }
  if (child.limit) {
    std::lock_guard lock(child.limit->mutex);
    child.limit->reaped = true;
  }
  Ending ending;
  reap_now(child.pid, &ending.wait_status);
  ending.timed_out =
      child.limit && child.limit->killed && WIFSIGNALED(ending.wait_status) && WTERMSIG(ending.wait_status) == SIGKILL;
  co_return ending;
}

rt::Task<void> reap(Child child, std::optional<std::chrono::milliseconds> time_limit) {
  (void)co_await wait_for_end(std::move(child), time_limit);
}

}  // namespace

bool Ending::succeeded() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string Ending::text() const {
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return std::to_string(WEXITSTATUS(wait_status));
}

rt::Task<Result<Ending>> run(Command command) {
  auto child = spawn(command);
  if (!child) co_return fail(std::move(child).error());
  co_return co_await wait_for_end(std::move(*child), command.time_limit);
}

Result<void> start(Command command) {
  Child child = QUILLON_TRY(spawn(command));
  rt::spawn(reap(std::move(child), command.time_limit));
  return {};
}

}  // namespace quillon::process
