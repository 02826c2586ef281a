#pragma once

#include <functional>
#include <thread>

namespace kestrom::desktop::gtk {

// Carries work to the GTK main thread. GTK, WebKit and the indicator may only be touched there,
// while the desktop logic calls the shell from worker threads and the background rescan.
// Built on the main thread, before the main loop runs.
class MainQueue {
  public:
    MainQueue();

    bool on_main_thread() const;

    // Runs `work` on the main thread and returns when it has run; runs it at once when called
    // there. Another thread waits until the main loop reaches it, so the caller must hold no lock
    // the main thread could be waiting for.
    void run(std::function<void()> work) const;

    // Queues `work` for the main loop and returns at once, from any thread.
    void post(std::function<void()> work) const;

  private:
    std::thread::id main_thread_;
};

}  // namespace kestrom::desktop::gtk
