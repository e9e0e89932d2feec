/*
 * Evaluates script text in one JavaScriptCore context that lives as long as its JsRunner, so
 * globals set by one run are there for the next. The result comes back as a string, an exception
 * as an error of the form "name: message".
 */
#include "js_runner.hpp"

#include <jsc/jsc.h>

namespace quillon::test {

struct JsRunner::Context {
  JSCContext* jsc = jsc_context_new();
  ~Context() { g_object_unref(jsc); }
};

JsRunner::JsRunner() : context_(std::make_unique<Context>()) {}
JsRunner::~JsRunner() = default;

Result<std::string> JsRunner::run(std::string_view code) {
  // Without this, an exception left by an earlier run would be reported for this one.
  jsc_context_clear_exception(context_->jsc);
  JSCValue* value = jsc_context_evaluate(context_->jsc, code.data(), static_cast<gssize>(code.size()));
  if (JSCException* exception = jsc_context_get_exception(context_->jsc)) {
    g_object_unref(value);
    const char* name = jsc_exception_get_name(exception);
    const char* message = jsc_exception_get_message(exception);
    return fail(std::string(name ? name : "Error") + ": " + (message ? message : ""));
  }
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return result;
}

}  // namespace quillon::test
