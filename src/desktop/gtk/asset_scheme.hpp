#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::desktop::gtk {

// The scheme of the application's own pages; they live at kestrom://localhost/.
inline constexpr std::string_view APP_SCHEME = "kestrom";
inline constexpr std::string_view APP_ORIGIN = "kestrom://localhost/";

struct SchemeBody {
    std::string data;
    std::string mime;
};

// Answers a request path ("/index.html"): the body, or nothing for a 404.
using AssetSource = std::function<std::optional<SchemeBody>(std::string_view path)>;

// The embedded interface; "/" is its page, and each file goes out with the content type recorded
// beside it at build time. A body that fails to decode answers nothing, with a "[shell]" line on
// standard error.
AssetSource embedded_asset_source();

// The content type for a path, chosen by its extension; "application/octet-stream" otherwise.
std::string_view mime_for_path(std::string_view path);

// True for addresses on kestrom://localhost/ (compared byte for byte).
bool is_app_address(std::string_view uri);

// Serves `source` on the scheme for every view of `context`, registered secure and CORS-enabled
// so the page's module script runs. Requests for another host answer 404. Call before any view
// of the context loads.
void register_asset_scheme(WebKitWebContext* context, AssetSource source);

}  // namespace kestrom::desktop::gtk
