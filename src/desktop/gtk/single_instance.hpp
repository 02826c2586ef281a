#pragma once

#include <functional>
#include <string_view>

namespace kestrom::desktop::gtk {

// The one desktop instance of a user session: the application's identifier owned as a unique
// name on the session bus.
class SingleInstance {
  public:
    // Claims the name. When another process of this session holds it, asks that one to show its
    // window and returns nullptr: this process should end. Without a session bus every start is
    // the only one. The instance lives until the process ends. Main thread, before the main loop.
    static SingleInstance* claim(std::string_view identifier);

    // What a later start asks for, run on the main thread by the main loop.
    void on_activate(std::function<void()> show);

    // Gives the name back and waits until the bus has taken it, so that a program executed in
    // place of this one finds it free. Any thread; nothing when no name is held.
    static void release_name();

  private:
    SingleInstance() = default;
    std::function<void()> show_;
};

}  // namespace kestrom::desktop::gtk
