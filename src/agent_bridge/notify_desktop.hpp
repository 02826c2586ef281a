#pragma once

#include <string>

namespace kestrom {

// Raises a desktop notification: starts `notify-send` from the search path with exactly the
// title and the body as its two arguments (no shell). Does not wait; a background thread reaps
// the child. The child reads /dev/null and writes to our standard error only, since standard
// output may carry a protocol. A failure to start is ignored.
void notify_desktop(const std::string& title, const std::string& body);

}  // namespace kestrom
