// The program's one way to report failure: a value that carries the
// user-facing message text. Nothing is thrown across module boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quillon {

// The message is the exact text that reaches the user or the page.
template <class T = void>
using Result = std::expected<T, std::string>;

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
