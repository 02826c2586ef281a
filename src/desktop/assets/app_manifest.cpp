/*
 * Exposes the build-time manifest values and embedded data through plain accessors. The extern
 * arrays supply the web assets, the script hash and both icons. The accessors return views onto
 * this data, find_asset scans the asset table, and decode_asset inflates one entry into a new
 * string and checks its length against the recorded size.
 */
#include "desktop/assets/app_manifest.hpp"

#include <brotli/decode.h>

#include "app_manifest_values.hpp"

// Produced at build time by scripts/embed_assets.py from dist/ and the icon.
namespace kestrom::desktop::embedded {
extern const EmbeddedAsset ASSETS[];
extern const std::size_t ASSET_COUNT;
extern const char SCRIPT_HASH[];
extern const unsigned char TRAY_ICON_PNG[];
extern const std::size_t TRAY_ICON_PNG_SIZE;
extern const unsigned char WINDOW_ICON_RGBA[];
}  // namespace kestrom::desktop::embedded

namespace kestrom::desktop {

namespace {
// 32 × 32 pixels × 4 RGBA bytes = 4096, the fixed length of the window icon span, since no size
// symbol comes with that array.
constexpr std::size_t WINDOW_ICON_BYTES = 32 * 32 * 4;
}

std::span<const EmbeddedAsset> embedded_assets() {
    return {embedded::ASSETS, embedded::ASSET_COUNT};
}

const EmbeddedAsset* find_asset(std::string_view key) {
    for (const EmbeddedAsset& asset : embedded_assets()) {
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

std::expected<std::string, std::string> decode_asset(const EmbeddedAsset& asset) {
    // One byte of room beyond the recorded size shows a body longer than recorded.
    std::string out(asset.decoded_size + 1, '\0');
    // On input, written holds the buffer's capacity; the decoder replaces it with the number of
    // bytes it produced.
    std::size_t written = out.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.brotli_size, asset.brotli, &written, reinterpret_cast<std::uint8_t*>(out.data()));
    // Any result other than success ends here, including a body that overruns the one extra byte
    // of room.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::unexpected("Failed to decode embedded asset " + std::string(asset.key));
    }
    // Example: a recorded size of 100 gives a 101-byte buffer, so a 101-byte body decodes fully
    // yet fails this check, as does a 99-byte one.
    if (written != asset.decoded_size) {
        return std::unexpected("Embedded asset " + std::string(asset.key) +
                               " has an unexpected decoded size");
    }
    out.resize(written);
    return out;
}

const WindowConfig& main_window_config() {
    // The function-local static is built once, on the first call, even under concurrent callers,
    // and the returned reference stays valid for the rest of the program.
    static const WindowConfig config{
        .label = manifest::WINDOW_LABEL,
        .title = manifest::WINDOW_TITLE,
        .page = manifest::WINDOW_PAGE,
        .width = manifest::WINDOW_WIDTH,
        .height = manifest::WINDOW_HEIGHT,
        .min_width = manifest::WINDOW_MIN_WIDTH,
        .min_height = manifest::WINDOW_MIN_HEIGHT,
        .center = manifest::WINDOW_CENTER,
        .resizable = manifest::WINDOW_RESIZABLE,
        .visible = manifest::WINDOW_VISIBLE,
    };
    return config;
}

std::string_view app_name() {
    return manifest::NAME;
}
std::string_view app_version() {
    return manifest::VERSION;
}
std::string_view app_identifier() {
    return manifest::IDENTIFIER;
}
std::string_view update_endpoint() {
    return manifest::UPDATE_ENDPOINT;
}
std::string_view update_pubkey() {
    return manifest::UPDATE_PUBKEY;
}
std::string_view script_hash() {
    // The string_view is built from a char pointer, so its length is found by scanning to the
    // terminating null.
    return embedded::SCRIPT_HASH;
}

std::span<const unsigned char> tray_icon_png() {
    return {embedded::TRAY_ICON_PNG, embedded::TRAY_ICON_PNG_SIZE};
}

std::span<const unsigned char> window_icon_rgba() {
    return {embedded::WINDOW_ICON_RGBA, WINDOW_ICON_BYTES};
}

}  // namespace kestrom::desktop
