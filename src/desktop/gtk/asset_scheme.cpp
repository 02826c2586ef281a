/*
 * Serves the application's own pages inside WebKit on the custom kestrom scheme.
 * register_asset_scheme gives WebKit the serve callback together with a heap copy of the
 * AssetSource, which WebKit frees. serve checks the host, asks the source for the path, and hands
 * the body to finish, which wraps it in a memory stream with a status and a Content-Type. The
 * embedded source maps "/" to the configured page and looks assets up by path.
 */
#include "desktop/gtk/asset_scheme.hpp"

#include <cstdio>
#include <string>

#include "desktop/assets/app_manifest.hpp"

namespace kestrom::desktop::gtk {

namespace {

struct MimeByExtension {
    std::string_view extension;
    std::string_view mime;
};

// Checked in order by suffix, and the first match wins; ".mjs" needs its own entry because ".js"
// is not its suffix.
constexpr MimeByExtension MIME_TYPES[] = {
    {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
    {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
    {".png", "image/png"},  {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
    {".txt", "text/plain"},
};

void finish(WebKitURISchemeRequest* request, std::string data, std::string_view mime, int status) {
    // Read before the move below empties data.
    gsize size = data.size();
    // The body moves to the heap so the GBytes can point at it without a copy; the free function
    // deletes it when the last reference to the bytes is dropped.
    auto* owned = new std::string(std::move(data));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    std::string type(mime);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's own fetches read the type from the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // replace rather than append, so exactly one Content-Type header goes out.
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The host part of "kestrom://host/...", or empty when the address has another shape.
std::string_view host_of(std::string_view uri) {
    std::string prefix = std::string(APP_SCHEME) + "://";
    if (!uri.starts_with(prefix)) return {};
    uri.remove_prefix(prefix.size());
    return uri.substr(0, uri.find_first_of("/?#"));
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& source = *static_cast<AssetSource*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<SchemeBody> body;
    // Only the localhost host is served; any other host, or a request WebKit gives no path for,
    // gets the 404 below.
    if (host_of(uri) == "localhost" && path != nullptr) body = source(path);
    if (!body) {
        finish(request, "Not Found", "text/plain", 404);
        return;
    }
    std::string mime = std::move(body->mime);
    finish(request, std::move(body->data), mime, 200);
}

}  // namespace

std::string_view mime_for_path(std::string_view path) {
    for (const auto& entry : MIME_TYPES) {
        // Suffix match on the whole path, case-sensitive: "a.PNG" falls through to the default.
        if (path.ends_with(entry.extension)) return entry.mime;
    }
    return "application/octet-stream";
}

bool is_app_address(std::string_view uri) {
    return uri.starts_with(APP_ORIGIN);
}

AssetSource embedded_asset_source() {
    return [](std::string_view path) -> std::optional<SchemeBody> {
        std::string key(path);
        // The root asks for the configured page, so "/" and "/<page>" serve the same asset.
        if (key == "/") key = "/" + std::string(main_window_config().page);
        const EmbeddedAsset* asset = find_asset(key);
        if (asset == nullptr) return std::nullopt;
        // Decoded again on every request; nothing here keeps the result.
        auto decoded = decode_asset(*asset);
        if (!decoded) {
            std::fprintf(stderr, "[shell] cannot decode %s: %s\n", key.c_str(),
                         decoded.error().c_str());
            return std::nullopt;
        }
        // The type recorded with the asset is used, not mime_for_path.
        return SchemeBody{std::move(*decoded), std::string(asset->mime)};
    };
}

void register_asset_scheme(WebKitWebContext* context, AssetSource source) {
    std::string scheme(APP_SCHEME);
    // WebKit owns this copy and deletes it through the destroy function passed below.
    auto* owned = new AssetSource(std::move(source));
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, owned,
                                           [](gpointer p) { delete static_cast<AssetSource*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrom::desktop::gtk
