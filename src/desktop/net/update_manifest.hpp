#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// Where one platform's package lies and the whole text of its .minisig file.
struct UpdatePackageRef {
    std::string url;
    std::string signature;
};

// The update manifest at the endpoint:
//   {"version": "0.2.9", "notes": "...", "platforms": {"linux-x86_64": {"url": "https://...",
//    "signature": "untrusted comment: ...\n..."}}}
// "notes" may be missing or null; other keys are ignored.
struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, UpdatePackageRef> platforms;
};

// Reads the manifest text. Fails with the reader's reason. Pure.
[[nodiscard]] std::expected<UpdateManifest, std::string> parse_update_manifest(
    std::string_view text);

// This build's key in "platforms", e.g. "linux-x86_64".
std::string update_platform_key();

}  // namespace kestrom::desktop
