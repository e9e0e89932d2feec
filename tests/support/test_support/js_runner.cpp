#include "test_support/js_runner.hpp"

#include <jsc/jsc.h>

namespace quillon::test {

namespace {

// One virtual machine for the whole test process, never released: every
// runner gets a fresh global context in it, and the engine's own teardown of
// a machine (which mixes its standard-library objects with ours) never runs
// under the sanitizers.
JSCVirtualMachine* shared_machine() {
  static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
  return machine;
}

}  // namespace

struct JsRunner::Context {
  JSCContext* jsc = jsc_context_new_with_virtual_machine(shared_machine());
  ~Context() { g_object_unref(jsc); }
};

JsRunner::JsRunner() : context_(std::make_unique<Context>()) {}
JsRunner::~JsRunner() = default;

Result<std::string> JsRunner::run(std::string_view code) {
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

// The JavaScript engine keeps part of its heap in memory of its own, which
// LeakSanitizer does not scan, so objects reachable only from there look
// lost. Leaks reported inside the engine are its bookkeeping, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
