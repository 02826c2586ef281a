#pragma once

#include <webkit2/webkit2.h>

namespace kestrom::desktop::gtk {

// Keeps `view` on kestrom://localhost/: navigations to any other scheme or host (a link, a
// script, a file dropped on the window) are refused, as are new windows and responses the view
// cannot show (which WebKit would otherwise download). External addresses go through the
// open_url_in_browser command. Main thread.
void guard_navigation(WebKitWebView* view);

}  // namespace kestrom::desktop::gtk
