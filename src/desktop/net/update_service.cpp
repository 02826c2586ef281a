/*
 * Implements the update check and the update install. Updater::create validates the configuration
 * offline. check fetches the manifest through fetch and perform_https_request, parses it, compares
 * its version with the running one and picks this platform's package. download_and_install parses
 * the signature, downloads the package, verifies it and passes it to install_program_file.
 * check_for_update and install_update wrap these steps with the command's failure texts, and
 * install_update puts the old program back when the restart returns.
 */
#include "desktop/net/update_service.hpp"

#include <variant>

#include "desktop/net/https_client.hpp"
#include "desktop/net/net_build_config.hpp"
#include "desktop/net/update_manifest.hpp"

namespace kestrom::desktop {
namespace {

// The body of a GET that must answer 200 with a complete body.
std::expected<std::string, std::string> fetch(const std::string& url, const std::string& ca_file,
                                              std::chrono::milliseconds limit,
                                              std::size_t max_bytes, std::string_view what) {
    // Both the manifest and the package go through this helper, so a plain-http address is refused
    // before any request is made.
    if (!is_https_url(url))
        return std::unexpected(std::string(what) + " address is not https: " + url);
    HttpsRequest request;
    request.url = url;
    request.method = "GET";
    request.ca_file = ca_file;
    request.time_limit = limit;
    request.max_body_bytes = max_bytes;
    HttpsOutcome outcome = perform_https_request(request);
    // A request that got no HTTP answer at all reports its cause; otherwise the outcome is read as
    // an answer.
    if (auto* none = std::get_if<HttpsNoAnswer>(&outcome))
        return std::unexpected(std::string(what) + " could not be fetched: " + none->cause);
    auto& answer = std::get<HttpsAnswer>(outcome);
    // Any status other than 200 fails, including other 2xx codes and redirects.
    if (answer.status != 200) {
        return std::unexpected(std::string(what) + " answered HTTP " +
                               std::to_string(answer.status));
    }
    // A body cut short is refused even when the status was 200.
    if (!answer.body_complete)
        return std::unexpected(std::string(what) +
                               " was not received in full: " + answer.body_error);
    return std::move(answer.body);
}

}  // namespace

UpdaterConfig default_updater_config() {
    UpdaterConfig config;
    config.endpoint = std::string(BUILD_UPDATE_ENDPOINT);
    config.public_key = std::string(BUILD_UPDATE_PUBKEY);
    config.ca_file = std::string(BUILD_CA_FILE);
    config.current_version = std::string(BUILD_APP_VERSION);
    config.platform = update_platform_key();
    return config;
}

std::expected<Updater, std::string> Updater::create(const UpdaterConfig& config) {
    // The key is parsed first, so a bad key is reported before a bad endpoint or version.
    std::expected<MinisignPublicKey, std::string> key =
        parse_minisign_public_key(config.public_key);
    if (!key) return std::unexpected(key.error());
    if (!is_https_url(config.endpoint))
        return std::unexpected("update endpoint is not an https address: " + config.endpoint);
    std::expected<ReleaseVersion, std::string> current =
        parse_release_version(config.current_version);
    if (!current) return std::unexpected(current.error());
    // The constructor is private, so create is the way to get an Updater, and every Updater holds
    // a parsed key and version.
    return Updater(config, *key, std::move(*current));
}

std::expected<std::optional<OfferedUpdate>, std::string> Updater::check() const {
    std::expected<std::string, std::string> text =
        fetch(config_.endpoint, config_.ca_file, config_.manifest_time_limit,
              config_.max_manifest_bytes, "update manifest");
    if (!text) return std::unexpected(text.error());
    std::expected<UpdateManifest, std::string> manifest = parse_update_manifest(*text);
    if (!manifest) return std::unexpected(manifest.error());
    // The text is parsed here only for the comparison; the manifest's text itself goes into
    // OfferedUpdate, and the install requires the new program to print exactly that text. For
    // "0.2.9+b.5" the program must print "kestrom 0.2.9+b.5\n".
    std::expected<ReleaseVersion, std::string> offered = parse_release_version(manifest->version);
    if (!offered) return std::unexpected("update manifest: " + offered.error());
    // An equal or older version is an empty offer, not an error, and this is decided before the
    // platform lookup, so an up-to-date manifest without this platform does not fail.
    if (!is_newer_version(*offered, current_)) return std::optional<OfferedUpdate>();

    const auto platform = manifest->platforms.find(config_.platform);
    if (platform == manifest->platforms.end())
        return std::unexpected("update manifest has no package for " + config_.platform);
    // Checked here as well so that a bad package address is reported at check time, before any
    // download.
    if (!is_https_url(platform->second.url))
        return std::unexpected("package address is not https: " + platform->second.url);
    return OfferedUpdate{manifest->version, manifest->notes, platform->second.url,
                         platform->second.signature};
}

std::expected<InstalledUpdate, std::string> Updater::download_and_install(
    const OfferedUpdate& update, const std::string& program_path) const {
    // Read the signature first: a malformed one needs no download.
    std::expected<MinisignSignature, std::string> signature =
        parse_minisign_signature(update.signature);
    if (!signature) return std::unexpected(signature.error());
    std::expected<std::string, std::string> package =
        fetch(update.url, config_.ca_file, config_.package_time_limit, config_.max_package_bytes,
              "update package");
    if (!package) return std::unexpected(package.error());
    // The signature covers the whole downloaded bytes, and it is checked before anything is
    // written to disk.
    std::expected<void, std::string> verified = verify_minisign(key_, *signature, *package);
    if (!verified) return std::unexpected(verified.error());
    return install_program_file(program_path, *package, update.version,
                                config_.version_check_limit);
}

std::expected<UpdateCheckResult, std::string> check_for_update(const UpdaterConfig& config) {
    UpdateCheckResult result;
    result.currentVersion = config.current_version;
    // Always false here.
    result.managedByStore = false;
    std::expected<Updater, std::string> updater = Updater::create(config);
    if (!updater) return std::unexpected("Updater init failed: " + updater.error());
    std::expected<std::optional<OfferedUpdate>, std::string> offer = updater->check();
    if (!offer) return std::unexpected("Update check failed: " + offer.error());
    // With no offer, available, version and body keep UpdateCheckResult's defaults.
    if (*offer) {
        result.available = true;
        result.version = (*offer)->version;
        result.body = (*offer)->notes;
    }
    return result;
}

std::string install_update(const UpdaterConfig& config, const std::string& program_path,
                           const RestartProgram& restart) {
    std::expected<Updater, std::string> updater = Updater::create(config);
    if (!updater) return "Updater init failed: " + updater.error();
    // The manifest is fetched again rather than reusing an earlier check, so the package installed
    // is the one offered now.
    std::expected<std::optional<OfferedUpdate>, std::string> offer = updater->check();
    if (!offer) return "Update check failed: " + offer.error();
    if (!*offer) return "Already up to date";
    // The path is checked only after the check, so "Already up to date" is answered even when the
    // path is unknown.
    if (program_path.empty())
        return "Failed to install update: the program's own path could not be resolved";
    std::expected<InstalledUpdate, std::string> installed =
        updater->download_and_install(**offer, program_path);
    if (!installed) return "Failed to install update: " + installed.error();
    // restart returns only when it failed, and its text becomes the reported cause.
    std::string cause = restart();
    // The restart returned, so the new program is not running: the old one goes back.
    std::expected<void, std::string> restored = restore_previous_program(*installed);
    // When the rename fails, the installed program stays on disk and both causes are reported
    // together.
    if (!restored) cause += "; the old program could not be put back: " + restored.error();
    return "Failed to install update: " + cause;
}

}  // namespace kestrom::desktop
