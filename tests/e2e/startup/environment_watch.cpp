// A library the start-up test preloads into the program: it writes one line
// for every change of the environment (setenv, putenv, clearenv, and
// unsetenv of a variable that is set) made while the process has more than
// one thread, to the file named by
// QUILLON_ENVIRONMENT_WATCH_LOG:
//
//   <pid> <call> <variable> <threads>
//
// glibc's environment is not safe to change while another thread reads it
// (a concurrent getenv can read freed memory), so the program must make
// every change before its first thread starts. The library takes itself out
// of LD_PRELOAD as it loads, so only the program is watched, not the
// programs it starts.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char log_path[4096];

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The "Threads:" count of /proc/self/status, read with system calls alone.
int thread_count() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  const char* field = std::strstr(text, "\nThreads:");
  return field != nullptr ? std::atoi(field + std::strlen("\nThreads:")) : 0;
}

void record(const char* call, const char* variable) {
  const int threads = thread_count();
  if (threads <= 1 || log_path[0] == '\0') return;
  const int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%d %s %.200s %d\n", static_cast<int>(getpid()), call,
                                   variable != nullptr ? variable : "-", threads);
  if (length > 0) (void)write(fd, line, static_cast<std::size_t>(length));
  close(fd);
}

// The variable's name in a putenv argument ("NAME=value").
const char* name_of(const char* assignment, char* buffer, std::size_t size) {
  const char* equals = std::strchr(assignment, '=');
  const std::size_t length =
      equals != nullptr ? static_cast<std::size_t>(equals - assignment) : std::strlen(assignment);
  std::snprintf(buffer, size, "%.*s", static_cast<int>(length), assignment);
  return buffer;
}

__attribute__((constructor)) void start_watching() {
  if (const char* path = std::getenv("QUILLON_ENVIRONMENT_WATCH_LOG")) {
    std::snprintf(log_path, sizeof log_path, "%s", path);
  }
  // The process has one thread while libraries' constructors run.
  next<int (*)(const char*)>("unsetenv")("LD_PRELOAD");
}

}  // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
  record("setenv", name);
  return next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

int unsetenv(const char* name) {
  // Taking out a variable that is not there changes nothing.
  if (std::getenv(name) != nullptr) record("unsetenv", name);
  return next<int (*)(const char*)>("unsetenv")(name);
}

int putenv(char* assignment) {
  char name[256];
  record("putenv", name_of(assignment, name, sizeof name));
  return next<int (*)(char*)>("putenv")(assignment);
}

int clearenv() {
  record("clearenv", nullptr);
  return next<int (*)()>("clearenv")();
}

}  // extern "C"
