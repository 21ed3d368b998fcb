#pragma once
// Blocking work (network, external programs) away from the UI thread, its result handed back to
// the UI thread's main loop.
#include <glib.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace pursly {

// Runs `work` on a thread of its own, then `done` with its result on the default main context
// (the UI thread). `work` must not touch widgets or the database and must not throw; `done`
// decides on the UI thread whether the result still matters.
template <class T>
void run_in_background(std::function<T()> work, std::function<void(T)> done) {
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    auto finish = std::make_unique<std::function<void()>>(
        [done = std::move(done), result = work()]() mutable { done(std::move(result)); });
    // Always through a source: g_main_context_invoke would run it right here when the UI thread
    // happens not to hold the context.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        finish.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }).detach();
}

}  // namespace pursly
