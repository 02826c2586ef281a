#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/app/app_state.hpp"
#include "desktop/app/desktop_app.hpp"
#include "desktop/app/desktop_services.hpp"
#include "desktop/app/shell.hpp"
#include "desktop/app/task_runtime.hpp"

namespace kestrom::desktop {

// What every command, hook and scan reaches: the window system, the one shared state, the task
// runtime and the engine calls. It holds no behaviour of its own.
class DesktopApp {
  public:
    DesktopApp(Shell& shell, AppSettings settings, DesktopServices services, RuntimeSize size);
    // Only tests end an application: the rescan thread is woken, stopped and joined, then the
    // runtime drains. The real program leaves through Shell::exit_app.
    ~DesktopApp();
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    Shell& shell;
    DesktopServices services;
    AppState state;

    // The background rescan thread, and the stop request that only the destructor makes.
    std::thread rescan_thread;
    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stopping = false;

    // Last member: destroyed first, while the state it works on still exists.
    TaskRuntime runtime;
};

// make_desktop_app with other engine calls and pool sizes (tests).
std::unique_ptr<DesktopApp> make_desktop_app(Shell& shell, AppSettings settings,
                                             DesktopServices services, RuntimeSize size = {});

}  // namespace kestrom::desktop
