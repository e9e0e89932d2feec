// The task runtime: coroutine tasks on a small pool of worker threads, a
// separate pool for blocking jobs, timers, and the one hand-off to the
// GLib/GTK main thread.
//
// Threads are started lazily on first use (and stopped only by the tests'
// shutdown(), runtime_internals.hpp). Code on the main thread never blocks
// on the runtime; code on a worker never blocks either: it awaits blocking
// work through run_blocking() and main-thread work through run_on_main().
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "standards/result.hpp"

namespace quillon::rt {

// A lazily started coroutine; it runs when awaited or spawned.
template <class T = void>
using Task = asio::awaitable<T>;

// Queues `fn` to run on the main thread, the thread that runs GLib's default
// main context (the GTK main loop). Calls run in the order they were posted,
// never on the caller's stack, even when the caller is the main thread. This
// is the one way work gets to the main thread. An exception that escapes fn
// is reported on standard error and goes no further.
void post_to_main(std::function<void()> fn);

namespace detail {

[[nodiscard]] asio::io_context::executor_type worker_executor();
[[nodiscard]] asio::io_context::executor_type blocking_executor();
[[nodiscard]] bool on_main_thread();
// The failure text for a job that ended by throwing.
[[nodiscard]] std::string abnormal_end_message(std::exception_ptr error);
// Keeps the runtime's executors in existence (not its threads) while held,
// so that work queued for the main thread can still hand a result to a
// task's executor when it runs after a shutdown.
[[nodiscard]] std::shared_ptr<const void> hold_executors();

// Calls fn; what escapes it becomes a failure with its what() text, so that
// only the text crosses threads, never the exception object itself.
template <class R, class F>
Result<R> call_keeping_text(F& fn) noexcept {
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return Result<R>{};
    } else {
      return Result<R>(fn());
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown exception");
  }
}

// Runs *fn on the main thread and completes with its outcome on the
// awaiting task's executor. fn is a pointer into the awaiting frame, which
// stays alive while the task is suspended here.
template <class R, class F>
[[nodiscard]] Task<Result<R>> main_thread_hop(F* fn) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<R>)>(
      [](auto handler, F* fn) {
        // post_to_main takes copyable work; the handler is move-only, so the
        // work shares one record that the main thread moves it out of.
        using Handler = decltype(handler);
        struct Hop {
          Handler handler;
          F* fn;
          std::shared_ptr<const void> executors;
        };
        auto hop = std::make_shared<Hop>(Hop{std::move(handler), fn, hold_executors()});
        post_to_main([hop] {
          Result<R> out = call_keeping_text<R>(*hop->fn);
          auto executor = asio::get_associated_executor(hop->handler);
          asio::post(executor, [handler = std::move(hop->handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, fn);
}

template <class R>
struct BlockingResult {
  using type = Result<R>;
};
template <class T>
struct BlockingResult<Result<T>> {
  using type = Result<T>;
};

template <class Out, class F>
Out run_job(F& job) noexcept {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      job();
      return Out{};
    } else {
      return Out(job());
    }
  } catch (...) {
    // By the time this handler runs the job's own frames have unwound.
    return fail(abnormal_end_message(std::current_exception()));
  }
}

}  // namespace detail

// The result type of run_blocking(job): a job that returns Result<T> gives
// Result<T> (its failure stays a failure), one that returns T gives
// Result<T>, one that returns nothing gives Result<void>.
template <class F>
using BlockingResult = typename detail::BlockingResult<std::invoke_result_t<F&>>::type;

// Runs `task` detached on the worker threads. An exception that escapes the
// task ends only that task; its text goes to standard error.
void spawn(Task<void> task);

// Runs `job` on the blocking pool and resumes the awaiting task with its
// result, on the task's own executor. The awaiting task holds no worker
// while the job runs.
//
// An exception that escapes the job becomes the failure value "The
// background job ended abnormally: <what>" ("... ended abnormally." when the
// exception is not a std::exception). The exception is caught only after it
// has left the job, so objects inside the job are destroyed during stack
// unwinding: a guard constructed in the job sees std::uncaught_exceptions()
// above its value at construction in its destructor, and can record the
// abnormal end (for example mark the state it protects as broken) before the
// lock it holds is released.
template <class F>
[[nodiscard]] Task<BlockingResult<F>> run_blocking(F job) {
  using Out = BlockingResult<F>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Out)>(
      [](auto handler, F job) {
        asio::post(detail::blocking_executor(), [handler = std::move(handler), job = std::move(job)]() mutable {
          Out out = detail::run_job<Out>(job);
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(job));
}

// Suspends the calling task for `duration` without holding a thread.
[[nodiscard]] Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// Suspends the calling task until `deadline`.
[[nodiscard]] Task<void> sleep_until(std::chrono::steady_clock::time_point deadline);

// From another thread: runs `fn` on the main thread and waits for its
// answer, holding the calling thread meanwhile (a task awaits run_on_main
// instead). On the main thread: runs `fn` at once. The main loop must be
// running (or start running) for a call from another thread to return.
// An exception that escapes fn on the main thread reaches the caller as a
// std::runtime_error with the same what() text: only the text crosses
// threads, never the exception object itself.
template <class F>
std::invoke_result_t<F&> call_on_main(F fn) {
  using R = std::invoke_result_t<F&>;
  if (detail::on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<Result<R>>>();
  auto answer = promise->get_future();
  post_to_main([promise, &fn] { promise->set_value(detail::call_keeping_text<R>(fn)); });
  Result<R> result = answer.get();
  if (!result) throw std::runtime_error(result.error());
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

// Runs `fn` on the main thread and resumes the awaiting task with its value,
// on the task's own executor. The task holds no thread while it waits, so
// this is how a task reaches what lives on the main thread (windows, web
// views): call_on_main would hold a worker until the main loop answers.
// fn runs in post_to_main order, never inline; it may use the awaiting
// task's locals by reference, and should capture nothing else with a
// destructor (g++ 12 can destroy a temporary of a co_await expression
// twice). An exception that escapes fn reaches the task as a
// std::runtime_error with the same what() text, as with call_on_main.
template <class F>
[[nodiscard]] Task<std::invoke_result_t<F&>> run_on_main(F fn) {
  using R = std::invoke_result_t<F&>;
  Result<R> out = co_await detail::main_thread_hop<R>(&fn);
  if (!out) throw std::runtime_error(out.error());
  if constexpr (std::is_void_v<R>) {
    co_return;
  } else {
    co_return std::move(*out);
  }
}

// Suspends the calling task and hands `start` a function that resumes it
// with a value: for callback interfaces (a dialog's answer, say). The
// function may be called from any thread, at most once; the task resumes on
// its own executor, never on the caller's stack, and holds no thread while
// it waits. If every copy of the function is dropped uncalled, the task is
// destroyed without resuming.
template <class T>
[[nodiscard]] Task<T> until_called(std::function<void(std::function<void(T)>)> start) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, std::function<void(std::function<void(T)>)> start) {
        // std::function wants copyable work and the handler is move-only,
        // so the copies share it.
        using Handler = decltype(handler);
        auto shared = std::make_shared<Handler>(std::move(handler));
        start([shared](T value) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, value = std::move(value)]() mutable { std::move (*shared)(std::move(value)); });
        });
      },
      asio::use_awaitable, std::move(start));
}

}  // namespace quillon::rt
