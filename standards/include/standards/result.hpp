// The program's one way to report failure: a value that carries the
// user-facing message text. Nothing is thrown across module boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quillon {

// The message is the exact text that reaches the user or the page.
//
// A class rather than an alias of std::expected so that it can be
// [[nodiscard]]: a failure that nobody looks at is a failure lost, so
// discarding a Result is a warning (an error in a build with warnings as
// errors). Where dropping one is right, the caller says so with (void)
// and a comment. It is a std::expected in everything else: it converts
// from one and to one, and takes every constructor of one.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Expected = std::expected<T, std::string>;
  using Expected::Expected;
  // The inherited constructors leave these out.
  constexpr Result() = default;
  constexpr Result(const Expected& other) : Expected(other) {}
  constexpr Result(Expected&& other) : Expected(std::move(other)) {}

  // Two results compare as the std::expected they are. Without this, the
  // library's comparison with a plain value would take the second result
  // for that value.
  friend constexpr bool operator==(const Result& a, const Result& b) {
    return static_cast<const Expected&>(a) == static_cast<const Expected&>(b);
  }
};

[[nodiscard]] inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace quillon

// Evaluates a Result; on failure returns its message from the enclosing
// function, otherwise yields the value. QUILLON_CO_TRY is the same for
// coroutines.
#define QUILLON_TRY(...)                                                                      \
  ({                                                                                          \
    auto&& quillon_try_result_ = (__VA_ARGS__);                                               \
    if (!quillon_try_result_) return ::quillon::fail(std::move(quillon_try_result_).error()); \
    std::move(quillon_try_result_).value();                                                   \
  })

#define QUILLON_CO_TRY(...)                                                                      \
  ({                                                                                             \
    auto&& quillon_try_result_ = (__VA_ARGS__);                                                  \
    if (!quillon_try_result_) co_return ::quillon::fail(std::move(quillon_try_result_).error()); \
    std::move(quillon_try_result_).value();                                                      \
  })
