// Registration of the program as the desktop's handler of its URL schemes:
// a desktop entry in the user's applications folder, then the desktop's
// caches and default-handler table.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "program/running_copy.hpp"
#include "runtime/runtime.hpp"
#include "standards/result.hpp"

namespace quillon::auth {

// Everything the desktop entry of one scheme is made of.
struct SchemeEntry {
  std::filesystem::path applications_dir;  // <data dir>/applications
  std::string file_name;                   // <executable name>-handler.desktop
  std::string launch_command;              // the Exec value
  std::string mime_type;                   // x-scheme-handler/<scheme>
  std::string product_name;                // the Name value of a new file
};

// Where the inputs of a registration come from; `from_process` reads them
// from the running process and its environment.
struct RegistrationInputs {
  // How the program was started: the entry launches running.launch_file()
  // (the AppImage, else the executable) and is named after the executable.
  program::RunningCopy running;
  std::optional<std::filesystem::path> data_dir;  // the user's data folder
  [[nodiscard]] static RegistrationInputs from_process();
};

[[nodiscard]] Result<SchemeEntry> plan_scheme_entry(std::string_view scheme, std::string_view product_name,
                                                    const RegistrationInputs& inputs);

enum class EntryOutcome {
  created,     // no usable file was there; the full entry was written
  updated,     // MimeType extended and/or Exec replaced
  unchanged,   // already lists the MIME type with the same Exec
  left_alone,  // a desktop file without a "Desktop Entry" group
};

// Creates or updates the desktop entry file (not the desktop's caches).
[[nodiscard]] Result<EntryOutcome> write_scheme_entry(const SchemeEntry& entry);

// update-desktop-database and xdg-mime only rewrite small files; one still
// running after this is stuck, is killed, and must not hold anything up.
inline constexpr std::chrono::seconds desktop_tool_limit{30};

// The whole registration of one scheme: the entry (on the blocking pool), then
// update-desktop-database and xdg-mime, each awaited (at most
// desktop_tool_limit each; a program still running then is stuck and is
// killed, with what it started). Their exit statuses are ignored; failing to
// start either is a failure.
[[nodiscard]] rt::Task<Result<void>> register_scheme(std::string scheme, std::string product_name,
                                                     RegistrationInputs inputs);

}  // namespace quillon::auth
