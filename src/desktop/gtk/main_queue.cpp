#include "desktop/gtk/main_queue.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <future>
#include <memory>

namespace kestrom::desktop::gtk {

namespace {

// An exception escaping into the GLib main loop would end the process; the queue reports it
// and goes on.
void run_guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[shell] main-thread task failed: %s\n", e.what());
    } catch (...) {
        std::fputs("[shell] main-thread task failed\n", stderr);
    }
}

gboolean run_queued(gpointer data) {
    run_guarded(*static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void drop_queued(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

MainQueue::MainQueue() : main_thread_(std::this_thread::get_id()) {}

bool MainQueue::on_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void MainQueue::post(std::function<void()> work) const {
    // An idle source on the default context is dispatched only by the thread that iterates
    // it, the main thread; g_main_context_invoke would instead run the work on the calling
    // thread whenever the main loop happens not to own the context.
    auto* queued = new std::function<void()>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, queued, drop_queued);
}

void MainQueue::run(std::function<void()> work) const {
    if (on_main_thread()) {
        run_guarded(work);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([work = std::move(work), done] {
        run_guarded(work);
        done->set_value();
    });
    finished.wait();
}

}  // namespace kestrom::desktop::gtk
