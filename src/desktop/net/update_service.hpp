#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "desktop/net/minisign_verify.hpp"
#include "desktop/net/update_installer.hpp"
#include "desktop/net/update_version.hpp"
#include "records/desktop_answers.hpp"

namespace kestrom::desktop {

// Everything the updater is set up from. The compiled defaults come from the build
// configuration; tests pass loopback values.
struct UpdaterConfig {
    std::string endpoint;    // https address of the update manifest
    std::string public_key;  // minisign public key (see parse_minisign_public_key)
    std::string ca_file;     // empty: the system's trust store
    std::string current_version;
    std::string platform;  // key in the manifest's "platforms"
    std::chrono::milliseconds manifest_time_limit{30000};
    std::chrono::milliseconds package_time_limit{600000};
    // How long the downloaded program may take to answer "-V" before it is refused.
    std::chrono::milliseconds version_check_limit{10000};
    std::size_t max_manifest_bytes = 1u << 20;
    std::size_t max_package_bytes = 512u << 20;
};

// The release build's endpoint, key, CA file, running version and platform.
UpdaterConfig default_updater_config();

// What a check offers: a strictly newer version and where its package lies.
struct OfferedUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

class Updater {
  public:
    // Checks the configuration without any network access: the key must read, the endpoint
    // must be https, the running version must parse. Fails with the cause.
    [[nodiscard]] static std::expected<Updater, std::string> create(const UpdaterConfig& config);

    // Fetches the manifest (blocking, network). Nothing offered when its version is not
    // strictly newer than the running one. Fails with the cause.
    [[nodiscard]] std::expected<std::optional<OfferedUpdate>, std::string> check() const;

    // Downloads the package (blocking, network), verifies its minisign signature over the
    // exact bytes against the configured key, then installs it over `program_path` once it runs
    // and reports the offered version (install_program_file), keeping the old program beside
    // it. On any failure the program on disk is unchanged and the cause is returned.
    [[nodiscard]] std::expected<InstalledUpdate, std::string> download_and_install(
        const OfferedUpdate& update, const std::string& program_path) const;

  private:
    Updater(UpdaterConfig config, MinisignPublicKey key, ReleaseVersion current)
        : config_(std::move(config)), key_(key), current_(std::move(current)) {}

    UpdaterConfig config_;
    MinisignPublicKey key_;
    ReleaseVersion current_;
};

// The body of check_for_update: an UpdateCheckResult, or "Updater init failed: ..." /
// "Update check failed: ..." with the cause. Blocking (network).
[[nodiscard]] std::expected<UpdateCheckResult, std::string> check_for_update(
    const UpdaterConfig& config);

// Answers the restart's cause; on success it does not return (the process is replaced).
using RestartProgram = std::function<std::string()>;

// The body of install_update: checks afresh, downloads, verifies, installs over
// `program_path` (resolved at start-up) and restarts. Returns only on failure, with the
// command's failure text: "Updater init failed: ", "Update check failed: ",
// "Already up to date", or "Failed to install update: " with the cause. A restart that
// returns after a good install first puts the old program back, so the program on disk always
// starts. Blocking (network, disk, a run of the new program).
[[nodiscard]] std::string install_update(const UpdaterConfig& config,
                                         const std::string& program_path,
                                         const RestartProgram& restart);

}  // namespace kestrom::desktop
