#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The application manifest as built into the program: identity, the one window, the
// updater settings, the icons and the embedded web interface. All of it is fixed at
// build time (from app/manifest.json and dist/); nothing is read from disk at run time.
namespace kestrom::desktop {

// One file of the web interface, stored as a raw Brotli stream.
struct EmbeddedAsset {
    std::string_view key;   // request path, e.g. "/index.html"
    std::string_view mime;  // by the key's extension
    const unsigned char* brotli;
    std::size_t brotli_size;
    std::size_t decoded_size;
};

// Exactly three entries: the page, its script and its stylesheet.
std::span<const EmbeddedAsset> embedded_assets();

// The asset whose key equals `key` byte for byte, or nullptr when there is none.
const EmbeddedAsset* find_asset(std::string_view key);

// Decompresses one asset in memory. Fails with a message when the stream is corrupt or
// its decoded length differs from `decoded_size`.
std::expected<std::string, std::string> decode_asset(const EmbeddedAsset&);

struct WindowConfig {
    std::string_view label /*"main"*/, title /*"Kestrom"*/, page /*"index.html"*/;
    int width, height, min_width, min_height;
    bool center, resizable, visible;
};

const WindowConfig& main_window_config();

std::string_view app_name();
std::string_view app_version();
std::string_view app_identifier();
std::string_view update_endpoint();
std::string_view update_pubkey();
// 'sha256-<base64 digest>' of the uncompressed script, quotes included (53 characters).
std::string_view script_hash();

// The tray icon: a 32x32 PNG (8-bit RGBA) that decodes to window_icon_rgba().
std::span<const unsigned char> tray_icon_png();
// The window icon: 32x32 pixels, 8-bit RGBA, rows from top to bottom (4096 bytes).
std::span<const unsigned char> window_icon_rgba();

}  // namespace kestrom::desktop
