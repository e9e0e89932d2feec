// Runs JavaScript in a bare JavaScriptCore context (no window, no DOM), so
// tests can execute page scripts against a hand-made `window` and
// `location` and read back what they defined.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "standards/result.hpp"

namespace quillon::test {

class JsRunner {
 public:
  JsRunner();
  ~JsRunner();
  JsRunner(const JsRunner&) = delete;
  JsRunner& operator=(const JsRunner&) = delete;

  // Evaluates the code as a classic script; the result is String(value), or
  // the failure "ExceptionName: message" when it throws.
  [[nodiscard]] Result<std::string> run(std::string_view code);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace quillon::test
