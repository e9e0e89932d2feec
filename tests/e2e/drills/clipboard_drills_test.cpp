// Fault drills for the clipboard against a real X server: an owner killed in
// the middle of an incremental transfer and an owner that never answers.
// Each drill checks that our read fails within its limits and that the next
// read and write work with the same clipboard object.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clipboard_core/clipboard_sync.hpp"
#include "clipboard_core/failure.hpp"
#include "x11_harness.hpp"

namespace quillon::clipboard {
namespace {

using namespace testing;

const bool display_ready = (ensure_display(), true);

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

void notify(xcb_connection_t* c, const xcb_selection_request_event_t* request, xcb_atom_t property) {
  xcb_selection_notify_event_t event{};
  event.response_type = XCB_SELECTION_NOTIFY;
  event.time = request->time;
  event.requestor = request->requestor;
  event.selection = request->selection;
  event.target = request->target;
  event.property = property;
  char wire[32] = {};
  std::memcpy(wire, &event, sizeof event);
  xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(c);
}

// Runs in a child process: takes the clipboard offering a large PNG, starts
// the incremental transfer, sends the first piece and is then killed.
[[noreturn]] void offer_png_and_die_mid_transfer() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) ::_exit(2);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD"), targets = intern(c, "TARGETS"), png = intern(c, "image/png"),
                   incr = intern(c, "INCR");
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  const std::vector<std::uint8_t> piece(64 * 1024, 0x42);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      if (request->target == targets) {
        const xcb_atom_t list[] = {targets, png};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                            list);
        notify(c, request, request->property);
      } else if (request->target == png && requestor == XCB_NONE) {
        requestor = request->requestor;
        property = request->property;
        const std::uint32_t announced = 8 * 1024 * 1024;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &announced);
        notify(c, request, property);
      } else {
        notify(c, request, XCB_NONE);
      }
    } else if (type == XCB_PROPERTY_NOTIFY && requestor != XCB_NONE) {
      auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->window == requestor && change->atom == property && change->state == XCB_PROPERTY_DELETE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8,
                            static_cast<std::uint32_t>(piece.size()), piece.data());
        xcb_flush(c);
        ::raise(SIGKILL);  // killed in the middle of the transfer
      }
    }
    std::free(event);
  }
  ::_exit(3);
}

class ClipboardDrill : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display_ready); }

  // The next read sees what another application offers, and the next write
  // reaches other applications.
  void expect_next_calls_work(ClipboardSync& sync) {
    const std::string text = "after the drill";
    char path[] = "/tmp/quillon-drill-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    {
      const xcb_window_t before = clipboard_owner();
      Child xclip({"xclip", "-quiet", "-selection", "clipboard", "-i"}, path);
      ASSERT_TRUE(wait_for_new_owner(before, &xclip));
      const auto content = sync.read();
      ASSERT_TRUE(content) << content.error();
      EXPECT_EQ(std::get<ClipboardContent::Text>(content->value).text, text);
    }
    ::unlink(path);
    ASSERT_TRUE(sync.set_text("written after the drill"));
    const RunResult out = run({"xclip", "-selection", "clipboard", "-o"});
    EXPECT_EQ(std::string(out.out.begin(), out.out.end()), "written after the drill");
  }
};

TEST_F(ClipboardDrill, an_owner_killed_during_an_incremental_transfer_fails_the_read_and_the_next_read_works) {
  const xcb_window_t before = clipboard_owner();
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) offer_png_and_die_mid_transfer();
  ASSERT_TRUE(wait_for_new_owner(before));

  ClipboardSync sync;
  const auto content = sync.read();
  int status = 0;
  ASSERT_EQ(::waitpid(owner, &status, 0), owner);
  // The owner got as far as the first piece and was killed there.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_FALSE(content) << "a read of a broken transfer gave content";
  // The owner's window goes with it, so the reader sees an empty clipboard;
  // had it noticed only by its step limit, it would say so.
  const std::string& error = content.error();
  EXPECT_TRUE(error == failure_text(ClipboardFailure::content_not_available) ||
              error.starts_with("Unknown error while interacting with the clipboard: "))
      << error;

  expect_next_calls_work(sync);
}

TEST_F(ClipboardDrill, an_owner_that_never_answers_fails_the_read_in_bounded_time_and_the_next_read_works) {
  ClipboardSync sync;
  {
    TestPeer silent({}, TestPeer::Mode::never_answer);
    const auto content = sync.read();
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error(),
              "Unknown error while interacting with the clipboard: the application that holds the clipboard did not "
              "answer in time");
  }
  expect_next_calls_work(sync);
}

}  // namespace
}  // namespace quillon::clipboard
