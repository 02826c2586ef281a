/*
 * Raises a desktop notification by starting notify-send detached, ignoring any start failure.
 */
#include "agent_bridge/notify_desktop.hpp"

#include "process/detached_process.hpp"

namespace kestrom {

void notify_desktop(const std::string& title, const std::string& body) {
    (void)start_detached({"notify-send", title, body});
}

}  // namespace kestrom
