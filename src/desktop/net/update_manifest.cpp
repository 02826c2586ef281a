/*
 * Reads the update manifest text into an UpdateManifest through the records JSON reader.
 * read_json_text hands the parsed tree to read_manifest, which fills version, the optional notes
 * and the platforms map. read_platforms reads each member through read_package_ref. Any failure at
 * any level travels back up to parse_update_manifest, which adds a common prefix.
 * update_platform_key picks this build's key in "platforms" from the compiler's architecture
 * macros.
 */
#include "desktop/net/update_manifest.hpp"

#include "records/json_reader.hpp"

namespace kestrom::desktop {
namespace {

ReadResult<UpdatePackageRef> read_package_ref(const JsonNode& node) {
    // The indexes given to required and optional below refer to positions in this array.
    static constexpr std::string_view FIELDS[] = {"url", "signature"};
    if (node.kind != JsonNode::Kind::object)
        return std::unexpected(invalid_type(node, "struct UpdatePackageRef"));
    auto fields = RecordFields::open(node, "UpdatePackageRef", FIELDS);
    if (!fields) return std::unexpected(fields.error());
    UpdatePackageRef ref;
    fields->required(0, ref.url, read_string);
    fields->required(1, ref.signature, read_string);
    // The field reads are not checked one by one; failure is tested once after all of them.
    if (fields->failed()) return std::unexpected(fields->error());
    return ref;
}

ReadResult<std::map<std::string, UpdatePackageRef>> read_platforms(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::object) return std::unexpected(invalid_type(node, "a map"));
    std::map<std::string, UpdatePackageRef> platforms;
    // Members are read in their order in the text, and the first bad entry ends the read.
    for (const JsonMember& member : node.members) {
        ReadResult<UpdatePackageRef> ref = read_package_ref(member.value);
        if (!ref) return std::unexpected(ref.error());
        // emplace does not overwrite an existing key, so a platform named twice in the object is
        // refused instead of the later entry silently winning.
        if (!platforms.emplace(member.key, std::move(*ref)).second)
            return std::unexpected(
                error_at(member.value, "duplicate platform `" + member.key + "`"));
    }
    return platforms;
}

ReadResult<UpdateManifest> read_manifest(const JsonNode& node) {
    static constexpr std::string_view FIELDS[] = {"version", "notes", "platforms"};
    if (node.kind != JsonNode::Kind::object)
        return std::unexpected(invalid_type(node, "struct UpdateManifest"));
    auto fields = RecordFields::open(node, "UpdateManifest", FIELDS);
    if (!fields) return std::unexpected(fields.error());
    UpdateManifest manifest;
    fields->required(0, manifest.version, read_string);
    // Unlike version and platforms, notes is read as optional and may be left unset.
    fields->optional(1, manifest.notes, read_string);
    fields->required(2, manifest.platforms, read_platforms);
    if (fields->failed()) return std::unexpected(fields->error());
    return manifest;
}

}  // namespace

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text) {
    std::expected<UpdateManifest, std::string> manifest =
        read_json_text<UpdateManifest>(text, read_manifest);
    if (!manifest) return std::unexpected("invalid update manifest: " + manifest.error());
    return manifest;
}

// Chosen at compile time; on an architecture that is not listed the key is "linux-unknown", which
// makes a check fail with "no package" unless the manifest carries that key.
std::string update_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

}  // namespace kestrom::desktop
