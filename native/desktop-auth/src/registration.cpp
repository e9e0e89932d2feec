#include "auth/registration.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <glib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "auth/desktop_entry.hpp"
#include "process/process.hpp"

namespace quillon::auth {
namespace {

constexpr std::string_view desktop_entry_group = "Desktop Entry";

// A desktop entry is a few hundred bytes; anything this large is not ours
// and is replaced rather than read into memory.
constexpr std::size_t max_entry_size = 1 << 20;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The file's text, or nothing when it is missing, unreadable or too large.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() + static_cast<std::size_t>(got) > max_entry_size) {
      ::close(fd);
      return got == 0 ? std::optional(text) : std::nullopt;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// The whole file or nothing: the text goes into a new file in the same
// folder, which then takes the entry's name in one rename. A full disk, or
// the program ending half-way, leaves the earlier entry (or none) as it
// was, never an empty or partial one, which the next start would take for
// a file of someone else's and leave alone.
Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
  GError* error = nullptr;
  if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error)) {
    return {};
  }
  std::string message = "Could not write " + path.string() + ": " + error->message;
  g_error_free(error);
  return fail(std::move(message));
}

// An entry with nothing in it but blank lines says nothing: it is what an
// interrupted write by an earlier version left behind.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string new_entry_text(const SchemeEntry& entry) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entry.product_name +
         "\n"
         "Exec=" +
         entry.launch_command +
         "\n"
         "Terminal=false\n"
         "MimeType=" +
         entry.mime_type +
         "\n"
         "NoDisplay=true\n";
}

bool lists_mime_type(std::string_view list, std::string_view mime_type) {
  while (!list.empty()) {
    const auto end = list.find(';');
    if (list.substr(0, end) == mime_type) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

RegistrationInputs RegistrationInputs::from_process() {
  RegistrationInputs inputs;
  inputs.running = program::running_copy();
  // A relative XDG_DATA_HOME is invalid and ignored, like an unset one.
  if (auto data = env("XDG_DATA_HOME"); data && data->front() == '/') {
    inputs.data_dir = *data;
  } else if (auto home = env("HOME")) {
    inputs.data_dir = std::filesystem::path(*home) / ".local/share";
  } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    inputs.data_dir = std::filesystem::path(user->pw_dir) / ".local/share";
  }
  return inputs;
}

Result<SchemeEntry> plan_scheme_entry(std::string_view scheme, std::string_view product_name,
                                      const RegistrationInputs& inputs) {
  if (!inputs.running.executable.has_filename()) return fail("the path of the running program is unknown");
  if (!inputs.data_dir) return fail("the user's data folder is unknown");

  const std::string raw_name = inputs.running.executable.filename().string();
  gchar* name = g_utf8_make_valid(raw_name.data(), static_cast<gssize>(raw_name.size()));
  std::string file_name = std::string(name) + "-handler.desktop";
  g_free(name);

  std::string launch_command = QUILLON_TRY(exec_launch_command(inputs.running.launch_file().string()));
  return SchemeEntry{
      .applications_dir = *inputs.data_dir / "applications",
      .file_name = std::move(file_name),
      .launch_command = std::move(launch_command),
      .mime_type = "x-scheme-handler/" + std::string(scheme),
      .product_name = std::string(product_name),
  };
}

Result<EntryOutcome> write_scheme_entry(const SchemeEntry& entry) {
  std::error_code error;
  std::filesystem::create_directories(entry.applications_dir, error);
  if (error) return fail("Could not create " + entry.applications_dir.string() + ": " + error.message());

  const auto path = entry.applications_dir / entry.file_name;
  std::optional<DesktopEntryFile> existing;
  // A file that cannot be read, or holds nothing, counts as missing.
  if (const auto text = read_small_file(path); text && !is_blank(*text)) existing = DesktopEntryFile::parse(*text);
  if (!existing) {
    QUILLON_TRY(write_file(path, new_entry_text(entry)));
    return EntryOutcome::created;
  }
  if (!existing->has_group(desktop_entry_group)) return EntryOutcome::left_alone;

  bool changed = false;
  const std::string mime_types = existing->get(desktop_entry_group, "MimeType").value_or("");
  if (!lists_mime_type(mime_types, entry.mime_type)) {
    existing->set(desktop_entry_group, "MimeType", entry.mime_type + ";" + mime_types);
    changed = true;
  }
  if (existing->get(desktop_entry_group, "Exec") != entry.launch_command) {
    existing->set(desktop_entry_group, "Exec", entry.launch_command);
    changed = true;
  }
  if (!changed) return EntryOutcome::unchanged;
  QUILLON_TRY(write_file(path, existing->serialise()));
  return EntryOutcome::updated;
}

namespace {

// Runs one of the desktop's programs and waits for it; its exit status is
// of no consequence, only a failure to start it is.
rt::Task<Result<void>> run_desktop_tool(std::vector<std::string> argv) {
  std::string name = argv.front();
  process::Command command{.argv = std::move(argv),
                           .input = process::Stream::null(),
                           .output = process::Stream::null(),
                           .time_limit = std::chrono::milliseconds(desktop_tool_limit)};
  auto ended = co_await process::run(std::move(command));
  if (!ended) co_return fail(name + ": " + ended.error());
  co_return Result<void>{};
}

}  // namespace

rt::Task<Result<void>> register_scheme(std::string scheme, std::string product_name, RegistrationInputs inputs) {
  // The entry's file is read and written on the blocking pool; the job gets
  // plain pointers into this frame, which outlives it.
  const std::string* scheme_name = &scheme;
  const std::string* product = &product_name;
  const RegistrationInputs* from = &inputs;
  auto planned = co_await rt::run_blocking([scheme_name, product, from]() -> Result<SchemeEntry> {
    const SchemeEntry entry = QUILLON_TRY(plan_scheme_entry(*scheme_name, *product, *from));
    QUILLON_TRY(write_scheme_entry(entry));
    return entry;
  });
  if (!planned) co_return fail(std::move(planned).error());
  const SchemeEntry entry = std::move(*planned);
  // Named first: g++ 12 cannot keep a braced list alive across co_await.
  std::vector<std::string> update_database{"update-desktop-database", entry.applications_dir.string()};
  std::vector<std::string> set_default{"xdg-mime", "default", entry.file_name, entry.mime_type};
  auto updated = co_await run_desktop_tool(std::move(update_database));
  if (!updated) co_return updated;
  co_return co_await run_desktop_tool(std::move(set_default));
}

}  // namespace quillon::auth
