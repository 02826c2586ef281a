#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kestrom {

// Starts argv[0] by name from the search path with the other elements as its arguments (no
// shell) and does not wait for it. The child reads /dev/null and writes to our standard error
// only, since standard output may carry a protocol. A background thread reaps exactly this
// child. Fails with the system's description of why it could not start ("No such file or
// directory"). Starts a process.
[[nodiscard]] std::expected<void, std::string> start_detached(const std::vector<std::string>& argv);

}  // namespace kestrom
