// The state kept between runs: what is read back from the file, and that
// a damaged file costs only what is damaged.
#include <gtest/gtest.h>

#include <string>

#include "shell/saved_state.hpp"

namespace quillon::shell::saved_state {
namespace {

TEST(SavedState, reads_back_what_it_wrote) {
  SavedState state;
  state.windows["main"] = WindowState{.width = 1400, .height = 900, .maximized = true, .zoom = 1.33};
  state.windows["other"] = WindowState{.zoom = 0.8};
  EXPECT_EQ(parse(serialize(state)), state);
  EXPECT_EQ(parse(serialize(SavedState{})), SavedState{});
}

TEST(SavedState, keeps_the_members_it_can_read_and_leaves_out_the_rest) {
  struct Case {
    const char* text;
    WindowState main;
  };
  for (const Case& c : {
           Case{R"({"windows":{"main":{"width":1000,"height":700,"maximized":false,"zoom":1.5}}})",
                {.width = 1000, .height = 700, .zoom = 1.5}},
           Case{R"({"windows":{"main":{"width":1000,"zoom":2}}})", {.zoom = 2.0}},
           Case{R"({"windows":{"main":{"width":0,"height":700}}})", {}},
           Case{R"({"windows":{"main":{"width":-5,"height":700,"maximized":true}}})", {.maximized = true}},
           Case{R"({"windows":{"main":{"width":40000,"height":700}}})", {}},
           Case{R"({"windows":{"main":{"width":1000.5,"height":700}}})", {}},
           Case{R"({"windows":{"main":{"width":"1000","height":"700"}}})", {}},
           Case{R"({"windows":{"main":{"maximized":"yes","zoom":0}}})", {}},
           Case{R"({"windows":{"main":{"zoom":-1.5}}})", {}},
           Case{R"({"windows":{"main":{"zoom":"1.5"}}})", {}},
           Case{R"({"windows":{"main":{"zoom":1,"extra":[1,2]},"x":3}})", {.zoom = 1.0}},
       }) {
    const SavedState state = parse(c.text);
    ASSERT_EQ(state.windows.count("main"), 1u) << c.text;
    EXPECT_EQ(state.windows.at("main"), c.main) << c.text;
  }
}

TEST(SavedState, reads_nothing_from_a_text_that_is_not_its_own) {
  for (const char* text : {"", "not json", "{", "[]", "null", "42", R"({"windows":[]})", R"({"windows":{"main":7}})",
                           R"({"other":{}})", "\xEF\xBB",
                           // A number beyond a double makes the whole text unreadable.
                           R"({"windows":{"main":{"zoom":1e400}}})"}) {
    EXPECT_TRUE(parse(text).windows.empty()) << text;
  }
}

}  // namespace
}  // namespace quillon::shell::saved_state
