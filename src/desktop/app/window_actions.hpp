#pragma once

#include "desktop/app/shell.hpp"

namespace kestrom::desktop {

// When the window "main" exists: unminimize, show and focus it, in this order. Failures are the
// shell's and are ignored.
void show_main_window(Shell& shell);

// When the window "main" exists: hide it when visible (minimized counts as visible), else show it
// as show_main_window does.
void toggle_main_window(Shell& shell);

}  // namespace kestrom::desktop
