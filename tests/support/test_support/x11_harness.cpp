/*
 * Gives the clipboard tests a display, child processes and a scripted selection owner.
 * ensure_display registers an environment that either accepts DISPLAY or starts an Xvfb and
 * publishes its name there, where later connections with a null display name find it.
 * clipboard_owner keeps one connection in function statics without a lock, so it is to be used
 * from one thread at a time. To watch a change of owner, read clipboard_owner first, start the
 * change, then pass the earlier value to wait_for_new_owner, as the TestPeer constructor does.
 */
#include "test_support/x11_harness.hpp"

#include "test_support/selection_notify.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace quillon::clipboard::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Xvfb prints its display number once it accepts connections.
constexpr auto xvfb_start_timeout = std::chrono::seconds(20);
// xclip and our peers take the selection within this time, or never will.
constexpr auto owner_change_timeout = std::chrono::seconds(10);

[[noreturn]] void exec_child(const std::vector<std::string>& argv) {
  // The setting outlives an ordinary exec, so the kernel kills the child when the thread that
  // forked it ends, even if no destructor ran.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

class PrivateXvfb : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return;
    // Low display numbers are often taken by servers in other namespaces of
    // this machine, so start high and step past any number in use.
    for (int number = 200 + getpid() % 600, tries = 0; tries < 20; ++number, ++tries) {
      const std::string name = ":" + std::to_string(number);
      // An X server keeps such a lock file for its number. With process id 1234 the search starts
      // at 200 + 34 = 234; a skipped number uses up a try too.
      if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
      pid_ = fork();
      ASSERT_GE(pid_, 0);
      if (pid_ == 0) exec_child({"Xvfb", name, "-nolisten", "tcp", "-screen", "0", "640x480x24"});
      if (wait_until_connectable(name)) {
        setenv("DISPLAY", name.c_str(), 1);
        return;
      }
      // Either the server ended and pid_ is already -1, so this does nothing, or it accepted
      // nobody in time and has to go before the next number.
      TearDown();
    }
    FAIL() << "Xvfb did not start";
  }

  // True once the display accepts connections; false if our server ended.
  bool wait_until_connectable(const std::string& name) {
    const auto deadline = Clock::now() + xvfb_start_timeout;
    while (Clock::now() < deadline) {
      // Looked at before connecting: if another server took the number first, ours exits, yet a
      // connection to that name would succeed.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      xcb_connection_t* c = xcb_connect(name.c_str(), nullptr);
      const bool connected = !xcb_connection_has_error(c);
      xcb_disconnect(c);
      if (connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void TearDown() override {
    // The guard matters beyond saving work: kill with -1 would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// GoogleTest owns and deletes the registered environment; this pointer only remembers that it was
// registered.
PrivateXvfb* environment = nullptr;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  if (!reply) throw std::runtime_error("atom not interned");
  return reply->atom;
}

}  // namespace

void ensure_display() {
  if (!environment) {
    environment = new PrivateXvfb();
    ::testing::AddGlobalTestEnvironment(environment);
  }
}

// Feeds and reads in one poll loop, because a child blocked on a full output pipe would stop
// reading its input and leave both sides waiting.
RunResult run(const std::vector<std::string>& argv, std::span<const std::uint8_t> input, std::chrono::seconds timeout) {
  int in[2], out[2];
  // Close-on-exec keeps the spare ends out of the program, which would otherwise hold its own
  // input open and never see its end. The copies dup2 makes on 0 and 1 lose the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    exec_child(argv);
  }
  close(in[0]);
  // As long as we held this end too, read could not report end of file and the loop would run to
  // its deadline.
  close(out[1]);
  // POLLOUT promises room for some bytes, not for all that remain; a blocking write could stall
  // the loop past its deadline.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  RunResult result;
  std::size_t written = 0;
  if (input.empty()) close(in[1]), in[1] = -1;
  const auto deadline = Clock::now() + timeout;
  bool out_open = true;
  while (out_open && Clock::now() < deadline) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, in[1] >= 0 ? 2 : 1, 100) <= 0) continue;
    if (fds[0].revents) {
      char buffer[65536];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0)
        out_open = false;
      else
        result.out.insert(result.out.end(), buffer, buffer + n);
    }
    if (in[1] >= 0 && fds[1].revents) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing after the last byte is what gives the child its end of input. A failed write also
      // ends the feeding, while output is still read.
      if (n < 0 || written == input.size()) close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  if (out_open) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives -1 just as a timeout does; a program that could not be started gives
  // 127 from exec_child.
  result.status = (!out_open && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

// Returns right after the fork, so a program that cannot be started shows only later, when
// running() turns false.
Child::Child(const std::vector<std::string>& argv, const std::string& stdin_path) {
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(stdin_path.c_str(), O_RDONLY);
    dup2(fd, 0);
    // Keep the test's output for the test's own messages.
    const int null = open(getenv("CHILD_LOG") ? getenv("CHILD_LOG") : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 1);
    dup2(null, 2);
    exec_child(argv);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // This wait has no bound, so the programs started here must end on SIGTERM.
    waitpid(pid_, nullptr, 0);
  }
}

xcb_window_t clipboard_owner() {
  // One connection for every question: connecting anew each time would
  // churn the server's client slots.
  static xcb_connection_t* c = nullptr;
  static xcb_atom_t clipboard = XCB_NONE;
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return XCB_NONE;
    // Atoms belong to one run of the server, so a new connection interns the name again instead of
    // reusing the old number.
    clipboard = atom(c, "CLIPBOARD");
  }
  xcb_window_t owner = XCB_NONE;
  if (auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr)) {
    owner = reply->owner;
    std::free(reply);
  }
  return owner;
}

bool Child::running() {
  // Asking also reaps an ended child. Forgetting its id then keeps the destructor from signalling
  // a process that got the same number later.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

bool wait_for_new_owner(xcb_window_t before, Child* taker) {
  const auto deadline = Clock::now() + owner_change_timeout;
  while (Clock::now() < deadline) {
    // A taker that leaves the selection to a process it forked and then exits counts as ended, so
    // the answer is false.
    if (taker && !taker->running()) return false;
    const xcb_window_t owner = clipboard_owner();
    if (owner != XCB_NONE && owner != before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// While the grab is held, a call to clipboard_owner from the holding thread would wait for a reply
// the server does not send.
ServerGrab::ServerGrab() : connection_(xcb_connect(nullptr, nullptr)) {
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to grab the server");
  xcb_grab_server(connection_);
  // A round trip: the grab holds once its answer is here.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

ServerGrab::~ServerGrab() {
  xcb_ungrab_server(connection_);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  xcb_disconnect(connection_);
}

// Sends the request event straight to the window instead of asking the server to convert the
// selection, so it reaches that window even after ownership has moved on.
bool ask_and_wait_for_answer(xcb_window_t window) {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c{xcb_connect(nullptr, nullptr), &xcb_disconnect};
  if (xcb_connection_has_error(c.get())) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  const xcb_window_t requestor = xcb_generate_id(c.get());
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_selection_request_event_t request{};
  request.response_type = XCB_SELECTION_REQUEST;
  request.time = XCB_CURRENT_TIME;
  request.owner = window;
  request.requestor = requestor;
  request.selection = atom(c.get(), "CLIPBOARD");
  request.target = atom(c.get(), "TARGETS");
  request.property = atom(c.get(), "QUILLON_TEST_ANSWER");
  // An event is 32 bytes on the wire and xcb_send_event reads that many; the request struct has
  // 28, so the zeroed buffer supplies the rest.
  char wire[32] = {};
  std::memcpy(wire, &request, sizeof request);
  // With no event mask the event goes to the client that made the window.
  xcb_send_event(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c.get());
  const auto deadline = Clock::now() + owner_change_timeout;
  while (Clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c.get())) {
      // The top bit marks events sent by another client, as this answer is: 159 & 0x7f gives 31,
      // the number of SelectionNotify.
      const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                          reinterpret_cast<xcb_selection_notify_event_t*>(event)->requestor == requestor;
      std::free(event);
      if (answer) return true;
    }
    if (xcb_connection_has_error(c.get())) return false;
    pollfd p{xcb_get_file_descriptor(c.get()), POLLIN, 0};
    // Waits only after the queue is drained, since poll sees unread socket data but not events XCB
    // has already taken in.
    poll(&p, 1, 50);
  }
  return false;
}

TestPeer::TestPeer(std::map<std::string, std::vector<std::uint8_t>> targets, Mode mode) : mode_(mode) {
  // The test server sometimes resets a connection made right after another
  // client left; a moment later it is accepted.
  for (int attempt = 0;; ++attempt) {
    connection_ = xcb_connect(nullptr, nullptr);
    const int code = xcb_connection_has_error(connection_);
    if (!code) break;
    xcb_disconnect(connection_);
    // Six attempts in all with five pauses between them, so about half a second passes before
    // giving up.
    if (attempt == 5) throw std::runtime_error("peer cannot connect: error " + std::to_string(code));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  for (auto& [name, bytes] : targets) {
    const xcb_atom_t target = atom(connection_, name);
    // Image targets carry their own type; text goes as UTF8_STRING.
    targets_[target] = {target, std::move(bytes)};
  }
  const xcb_window_t before = clipboard_owner();
  xcb_set_selection_owner(connection_, window_, atom(connection_, "CLIPBOARD"), XCB_CURRENT_TIME);
  xcb_flush(connection_);
  if (!wait_for_new_owner(before)) throw std::runtime_error("peer did not get the selection");
  // Started last, because serve reads targets_ without a lock. Requests that arrive between taking
  // the selection and this point wait on the connection.
  thread_ = std::thread([this] { serve(); });
}

TestPeer::~TestPeer() {
  stopping_ = true;
  // serve uses the connection until it returns, so the join comes before the disconnect. Its poll
  // wakes at least every 50 ms to see stopping_.
  thread_.join();
  xcb_disconnect(connection_);
}

void TestPeer::serve() {
  const xcb_atom_t targets_atom = atom(connection_, "TARGETS");
  while (!stopping_) {
    pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
    poll(&p, 1, 50);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST && mode_ == Mode::answer) {
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        xcb_atom_t property = request->property;
        if (request->target == targets_atom) {
          std::vector<xcb_atom_t> list = {targets_atom};
          for (const auto& entry : targets_) list.push_back(entry.first);
          xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                              static_cast<std::uint32_t>(list.size()), list.data());
        } else if (auto it = targets_.find(request->target); it != targets_.end()) {
          xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, it->second.first, 8,
                              static_cast<std::uint32_t>(it->second.second.size()), it->second.second.data());
        } else {
          property = XCB_NONE;
        }
        // Comes after the property is written, so a requestor that is notified finds the data in
        // place; XCB_NONE tells it the target was refused.
        send_selection_notify(connection_, *request, property);
      }
      std::free(event);
    }
  }
}

}  // namespace quillon::clipboard::testing
