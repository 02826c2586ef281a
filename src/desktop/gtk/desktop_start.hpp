#pragma once

#include <string>
#include <vector>

namespace kestrom::desktop {

// The tray application on the arguments (program name first). Without a display, or when GTK
// cannot open it, it says why on standard error ("error while running Kestrom: ...") and returns
// 101 without touching the settings. When building the window or the tray fails it prints
// "Failed to setup app: <cause>" and ends with status 101. Otherwise it never returns: the
// process ends through the tray's "Sair" (or a restart).
int run_desktop(const std::vector<std::string>& args);

}  // namespace kestrom::desktop
