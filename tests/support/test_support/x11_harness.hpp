// What the X11 clipboard tests need around them: an X server, child
// processes such as xclip, and a small selection owner of our own for cases
// xclip cannot play.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quillon::clipboard::testing {

// The display the tests use: DISPLAY when it is set, otherwise a private
// Xvfb on a free display number, stopped when the tests end.
void ensure_display();

struct RunResult {
  int status = -1;  // Exit status, or -1 when killed for taking too long.
  std::vector<std::uint8_t> out;
};

// Runs a program to its end with `input` on its standard input, bounded by
// `timeout`.
RunResult run(const std::vector<std::string>& argv, std::span<const std::uint8_t> input = {},
              std::chrono::seconds timeout = std::chrono::seconds(30));

// A child process that runs until the object goes away.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& stdin_path);
  ~Child();
  bool running();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// The current owner window of CLIPBOARD, XCB_NONE when nobody owns it.
xcb_window_t clipboard_owner();

// Waits (bounded) until the CLIPBOARD owner is neither XCB_NONE nor `before`;
// gives up early when `taker` ends.
bool wait_for_new_owner(xcb_window_t before, Child* taker = nullptr);

// Grabs the X server for the object's lifetime: meanwhile the server serves
// no other client.
class ServerGrab {
 public:
  ServerGrab();
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  xcb_connection_t* connection_ = nullptr;
};

// Sends `window` a request for the CLIPBOARD selection's TARGETS, as to its
// owner, and waits (bounded) for an answer, whatever it says. False when
// none came.
bool ask_and_wait_for_answer(xcb_window_t window);

// A selection owner for the tests: offers the given targets with their
// bytes, or takes the selection and never answers.
class TestPeer {
 public:
  enum class Mode { answer, never_answer };
  TestPeer(std::map<std::string, std::vector<std::uint8_t>> targets, Mode mode = Mode::answer);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

 private:
  void serve();
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  std::map<xcb_atom_t, std::pair<xcb_atom_t, std::vector<std::uint8_t>>> targets_;
  Mode mode_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quillon::clipboard::testing
