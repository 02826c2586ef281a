// The desktop start-up. This build carries no desktop application.
#include <cstdio>

#include "agent_bridge/modes.hpp"

namespace kestrom {

int run_desktop() {
    std::fputs("error while running Kestrom: this build has no desktop application\n", stderr);
    return 1;
}

}  // namespace kestrom
