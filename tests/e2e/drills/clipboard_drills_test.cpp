// Fault drills for the clipboard against a real X server: an owner killed in
// the middle of an incremental transfer, an owner that never answers, and an
// owner whose image is too large to take beside a text that is not. Each
// drill checks that our read fails within its limits and that the next read
// and write work with the same clipboard object.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "clipboard_core/clipboard_sync.hpp"
#include "clipboard_core/failure.hpp"
#include "test_support/png_fixtures.hpp"
#include "test_support/x11_harness.hpp"

namespace quillon::clipboard {
namespace {

using namespace testing;

const bool display_ready = (ensure_display(), true);

// The drills' misbehaving owner, a program of its own (rogue_clipboard_owner)
// so that the drills on the real program use the very same peer.
[[noreturn]] void exec_rogue_owner(const char* mode, const char* file = nullptr) {
  const char* tool = std::getenv("QUILLON_ROGUE_OWNER");
  const int null = ::open("/dev/null", O_WRONLY);
  if (tool == nullptr || null < 0) ::_exit(2);
  ::dup2(null, STDOUT_FILENO);
  ::execl(tool, tool, mode, file, static_cast<char*>(nullptr));
  ::_exit(127);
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
  if (owner == 0) exec_rogue_owner("die-mid-transfer");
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

// An image always wins over the text beside it, also when it is refused for
// its size: the read names the image's limit rather than give the text.
TEST_F(ClipboardDrill, an_image_over_16_mib_beside_text_fails_the_read_with_the_image_limit_and_the_next_read_works) {
  // Noise does not compress: 2400 x 1800 pixels (4.3 megapixels, within the
  // pixel limits) make a PNG of about 17.3 MB.
  const PixelBuffer noise = noise_image(2400, 1800, 3);
  const std::vector<std::uint8_t> png = encode_raw_png(2400, 1800, 6, 8, noise.bytes);
  ASSERT_GT(png.size(), max_png_bytes);
  char path[] = "/tmp/quillon-drill-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  write_file(path, png);

  const xcb_window_t before = clipboard_owner();
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) exec_rogue_owner("image-beside-text", path);
  const bool took = wait_for_new_owner(before);
  ClipboardSync sync;
  const auto content = took ? sync.read() : Result<ClipboardContent>(fail("the owner did not take the clipboard"));
  ::kill(owner, SIGTERM);
  ::waitpid(owner, nullptr, 0);
  ::unlink(path);
  ASSERT_FALSE(content) << "the read gave content instead of refusing the image";
  EXPECT_EQ(content.error(), "Clipboard image exceeds 16 MiB");

  expect_next_calls_work(sync);
}

}  // namespace
}  // namespace quillon::clipboard
