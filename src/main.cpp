/*
 * Hands the command line to main_dispatch along with the desktop starter.
 */
#include "agent_bridge/process_entry.hpp"
#include "desktop/gtk/desktop_start.hpp"

int main(int argc, char** argv) {
    return kestrom::main_dispatch(argc, argv, &kestrom::desktop::run_desktop);
}
