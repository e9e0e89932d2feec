// The program's own process needs no GL driver: its views draw without the
// GPU. The web engine still opens an EGL display while its web context is
// made, and that loads the whole driver and its shader compiler on the main
// thread before any web process can start: about 100 ms and 20 MiB where
// the driver renders in software. libglvnd's libEGL reads its list of
// drivers from the environment once, at its first call, and keeps it; so
// the launcher makes that first call with an empty list and puts the
// session's value back at once. Both happen before the single-instance
// claim starts the bus connection's threads, so the environment never
// changes while another thread could read it (a concurrent getenv can read
// freed memory). The web process, and every program started from here, see
// the session's list.
#include "gl_driver_list.hpp"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillon::launch {
namespace {

// libglvnd's list of driver (vendor) files; set and empty, it loads none.
constexpr const char* driver_list_variable = "__EGL_VENDOR_LIBRARY_FILENAMES";
// The web engine links this library, so loading it here costs the first
// instance nothing more than loading it with the engine.
constexpr const char* egl_library = "libEGL.so.1";

}  // namespace

void keep_no_gl_driver() {
  const char* session = std::getenv(driver_list_variable);
  const std::optional<std::string> kept = session != nullptr ? std::optional<std::string>(session) : std::nullopt;
  setenv(driver_list_variable, "", 1);
  // The library stays loaded, with the list it read.
  if (void* egl = dlopen(egl_library, RTLD_NOW | RTLD_LOCAL)) {
    if (auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(egl, "eglQueryString"))) {
      query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    }
  }
  if (kept) {
    setenv(driver_list_variable, kept->c_str(), 1);
  } else {
    unsetenv(driver_list_variable);
  }
}

}  // namespace quillon::launch
