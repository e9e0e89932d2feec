// Which key presses reload or zoom the page. The keys come as GDK key
// values and modifier masks, as the view receives them.
#include <gtest/gtest.h>

#include <optional>

#include "view_keys.hpp"

namespace quillon::shell::detail {
namespace {

TEST(ViewKeys, reads_the_reload_and_zoom_keys_and_nothing_else) {
  constexpr auto none = GdkModifierType(0);
  constexpr auto ctrl = GDK_CONTROL_MASK;
  constexpr auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Num Lock (Mod2) is on for many users and changes nothing.
  constexpr auto ctrl_num_lock = GdkModifierType(GDK_CONTROL_MASK | GDK_MOD2_MASK);
  struct Case {
    guint keyval;
    GdkModifierType modifiers;
    std::optional<KeyAction> action;
  };
  for (const Case& c : {
           Case{GDK_KEY_F5, none, KeyAction::reload},
           Case{GDK_KEY_F5, GDK_MOD2_MASK, KeyAction::reload},
           Case{GDK_KEY_F5, ctrl, KeyAction::reload_bypassing_cache},
           Case{GDK_KEY_F5, GDK_SHIFT_MASK, KeyAction::reload_bypassing_cache},
           Case{GDK_KEY_r, ctrl, KeyAction::reload},
           Case{GDK_KEY_r, ctrl_num_lock, KeyAction::reload},
           Case{GDK_KEY_R, ctrl_shift, KeyAction::reload_bypassing_cache},
           Case{GDK_KEY_plus, ctrl_shift, KeyAction::zoom_in},
           Case{GDK_KEY_plus, ctrl, KeyAction::zoom_in},
           Case{GDK_KEY_equal, ctrl, KeyAction::zoom_in},
           Case{GDK_KEY_KP_Add, ctrl_num_lock, KeyAction::zoom_in},
           Case{GDK_KEY_minus, ctrl, KeyAction::zoom_out},
           Case{GDK_KEY_KP_Subtract, ctrl, KeyAction::zoom_out},
           Case{GDK_KEY_0, ctrl, KeyAction::zoom_reset},
           Case{GDK_KEY_0, ctrl_shift, KeyAction::zoom_reset},  // where the layout types 0 with Shift
           Case{GDK_KEY_KP_0, ctrl_num_lock, KeyAction::zoom_reset},
           // Without Ctrl these are the page's typing.
           Case{GDK_KEY_r, none, std::nullopt},
           Case{GDK_KEY_R, GDK_SHIFT_MASK, std::nullopt},
           Case{GDK_KEY_plus, GDK_SHIFT_MASK, std::nullopt},
           Case{GDK_KEY_minus, none, std::nullopt},
           Case{GDK_KEY_0, none, std::nullopt},
           // Alt and Super turn them into something else.
           Case{GDK_KEY_F5, GDK_MOD1_MASK, std::nullopt},
           Case{GDK_KEY_r, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK), std::nullopt},
           Case{GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD4_MASK), std::nullopt},
           Case{GDK_KEY_0, GdkModifierType(GDK_CONTROL_MASK | GDK_SUPER_MASK), std::nullopt},
           // Other keys with Ctrl stay the page's (copy, select all…).
           Case{GDK_KEY_c, ctrl, std::nullopt},
           Case{GDK_KEY_a, ctrl, std::nullopt},
           Case{GDK_KEY_1, ctrl, std::nullopt},
           Case{GDK_KEY_F6, none, std::nullopt},
       }) {
    EXPECT_EQ(key_action(c.keyval, c.modifiers), c.action) << gdk_keyval_name(c.keyval) << " " << c.modifiers;
  }
}

}  // namespace
}  // namespace quillon::shell::detail
