#include "agent_bridge/process_entry.hpp"

int main(int argc, char** argv) {
    return kestrom::main_dispatch(argc, argv);
}
