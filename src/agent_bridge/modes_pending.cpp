// Modes that are not part of this build yet.
#include <cstdio>
#include <cstdlib>

#include "agent_bridge/modes.hpp"

namespace kestrom {

int run_cli(const std::vector<std::string>&) {
    std::fputs("kestrom: the --cli mode is not built yet\n", stderr);
    return 2;
}

int run_desktop() {
    std::fputs("error while running Kestrom: this build has no desktop application\n", stderr);
    return 1;
}

}  // namespace kestrom
