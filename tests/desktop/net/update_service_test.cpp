/*
 * Tests the updater end to end. The Updates fixture serves one manifest per case, plus the
 * packages they name, from a loopback HTTPS server. It signs the packages with throw-away minisign
 * pairs and keeps a small program in a temporary folder to install over. check_for_update is
 * checked for what it offers and how it fails. install_update runs with a restart callback that
 * records the folder's state and then refuses, so each test can check that the old program, its
 * mode and the folder come back as they were.
 */
#include "desktop/net/update_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/net/fake_release_package.hpp"
#include "desktop/net/https_fixture.hpp"
#include "desktop/net/minisign_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom::desktop {
namespace {

namespace fs = std::filesystem;
using testing::fake_release_package;
using testing::HttpsTestServer;
using testing::MinisignPair;
using testing::read_file;
using testing::run_program;

std::string manifest(const std::string& version, const std::string& package_path,
                     const std::string& signature, bool with_notes = true) {
    // Only linux-x86_64 points at the package under test. The linux-aarch64 entry has a dummy
    // signature and is never picked, because every config here asks for linux-x86_64. Package
    // addresses start with "{base}" rather than a full address.
    nlohmann::json m = {
        {"version", version},
        {"platforms",
         {{"linux-x86_64", {{"url", "{base}" + package_path}, {"signature", signature}}},
          {"linux-aarch64", {{"url", "{base}/elsewhere"}, {"signature", "x"}}}}},
        {"pub_date", "2025-01-01T00:00:00Z"}};
    // The "nonotes" case leaves notes out, and the check then reports body as null.
    if (with_notes) m["notes"] = "Faster scans";
    return m.dump();
}

// A 200 answer with no content type given.
nlohmann::json json_route(const std::string& body) {
    return {{"status", 200}, {"body", body}};
}

// A server with one update manifest per case, the packages it names, and a temporary copy of a
// program to install into. The keys are throw-away pairs made for this test.
class Updates : public ::testing::Test {
  protected:
    // work_ is declared before both pairs, so its root exists when the pairs are made under it.
    Updates() : keys_(work_.root() / "keys"), other_keys_(work_.root() / "other") {
        // The old and new programs differ only in the version they report to -V.
        old_program_ = fake_release_package("0.2.8");
        new_program_ = fake_release_package("0.2.9");
        write(work_.root() / "new.bin", new_program_);
        // One byte longer than the signed package, so the signature check fails on it.
        write(work_.root() / "tampered.bin", new_program_ + "x");
        write(work_.root() / "script.bin", "#!/bin/sh\necho hi\n");
        // Signed, but no program: one that only looks like an executable, an older release and
        // one that never answers.
        write(work_.root() / "notelf.bin", std::string("\x7f"
                                                       "ELF") +
                                               std::string(64, '\x01'));
        // rollback reports 0.2.7 although its manifest says 0.2.9; hang is expected to run out of
        // time on -V.
        write(work_.root() / "rollback.bin", fake_release_package("0.2.7"));
        write(work_.root() / "hang.bin", fake_release_package("hang"));
        program_ = work_.root() / "app" / "kestrom";
        fs::create_directories(program_.parent_path());
        write(program_, old_program_);
        ::chmod(program_.c_str(), 0750);

        const std::string good = keys_.sign(new_program_, "timestamp:1 file:kestrom");
        // The same package signed in the legacy form, over the bytes rather than their digest.
        const std::string legacy = keys_.sign(new_program_, "timestamp:1 file:kestrom", true);
        std::string tampered_comment = good;
        // Only the trusted comment changes (11 is the length of "timestamp:1"), while the global
        // signature still covers the old comment.
        tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");

        nlohmann::json r = nlohmann::json::object();
        r["/new/latest/latest.json"] = json_route(manifest("0.2.9", "/pkg/new", good));
        r["/legacy/latest/latest.json"] = json_route(manifest("0.2.9", "/pkg/new", legacy));
        r["/nonotes/latest/latest.json"] = json_route(manifest("0.3.0", "/pkg/new", good, false));
        r["/same/latest/latest.json"] = json_route(manifest("0.2.8", "/pkg/new", good));
        r["/older/latest/latest.json"] = json_route(manifest("0.2.7", "/pkg/new", good));
        r["/tampered/latest/latest.json"] = json_route(manifest("0.2.9", "/pkg/tampered", good));
        // Signed by a different pair than the configured key.
        r["/otherkey/latest/latest.json"] = json_route(
            manifest("0.2.9", "/pkg/new", other_keys_.sign(new_program_, "timestamp:1")));
        r["/comment/latest/latest.json"] =
            json_route(manifest("0.2.9", "/pkg/new", tampered_comment));
        r["/script/latest/latest.json"] = json_route(manifest(
            "0.2.9", "/pkg/script", keys_.sign(read_file(work_.root() / "script.bin"), "s")));
        // No /pkg/gone route exists, so fetching this package gives 404.
        r["/gone/latest/latest.json"] = json_route(manifest("0.2.9", "/pkg/gone", good));
        // Each of these packages is validly signed with keys_, so only the checks made after the
        // signature can refuse it.
        for (const char* refused : {"notelf", "rollback", "hang"}) {
            const fs::path file = work_.root() / (std::string(refused) + ".bin");
            r["/" + std::string(refused) + "/latest/latest.json"] = json_route(manifest(
                "0.2.9", "/pkg/" + std::string(refused), keys_.sign(read_file(file), "r")));
            r["/pkg/" + std::string(refused)] = {{"status", 200}, {"body_file", file.string()}};
        }
        // The only manifest with a full package address, and that address is plain http.
        r["/plain/latest/latest.json"] = json_route(
            nlohmann::json(
                {{"version", "0.2.9"},
                 {"platforms",
                  {{"linux-x86_64", {{"url", "http://127.0.0.1:9/p"}, {"signature", good}}}}}})
                .dump());
        r["/noplatform/latest/latest.json"] = json_route(
            R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})");
        r["/html/latest/latest.json"] = {{"status", 200}, {"body", "<html></html>"}};
        r["/badversion/latest/latest.json"] = json_route(manifest("v0.2.9", "/pkg/new", good));
        r["/pkg/new"] = {{"status", 200}, {"body_file", (work_.root() / "new.bin").string()}};
        r["/pkg/tampered"] = {{"status", 200},
                              {"body_file", (work_.root() / "tampered.bin").string()}};
        r["/pkg/script"] = {{"status", 200}, {"body_file", (work_.root() / "script.bin").string()}};
        // The server starts last, once every signature in the routes has been made.
        server_.emplace(r);
    }

    static void write(const fs::path& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
    }

    UpdaterConfig config(const std::string& case_name) const {
        UpdaterConfig c;
        // Each case is a path prefix on the one server.
        c.endpoint = server_->base_url() + "/" + case_name + "/latest/latest.json";
        c.public_key = keys_.public_base64();
        c.ca_file = server_->ca_file();
        c.current_version = "0.2.8";
        c.platform = "linux-x86_64";
        c.manifest_time_limit = std::chrono::milliseconds(5000);
        c.package_time_limit = std::chrono::milliseconds(5000);
        // The shortest limit; the hang case runs into it.
        c.version_check_limit = std::chrono::milliseconds(1000);
        return c;
    }

    // install_update with a restart that fails after recording what it saw.
    std::string install(const UpdaterConfig& c) {
        restarts_ = 0;
        // The callback runs once the new program is in place. Its returned message makes
        // install_update report "Failed to install update: " followed by that message, and the old
        // program comes back.
        return install_update(c, program_.string(), [this] {
            ++restarts_;
            program_at_restart_ = read_file(program_);
            // The old program is kept at previous_program_path while the restart runs.
            kept_at_restart_ = read_file(previous_program_path(program_.string()));
            return std::string("restart refused in test");
        });
    }

    // The old program is in place, byte for byte with its mode, runs, and nothing else is left
    // beside it.
    void expect_old_program_in_place(const std::string& what) {
        // Compared with == inside EXPECT_TRUE, so a failure does not print the program's bytes.
        EXPECT_TRUE(read_file(program_) == old_program_) << what;
        struct stat st {};
        ASSERT_EQ(::stat(program_.c_str(), &st), 0);
        // Checks only the permission and special bits, which must be back at the 0750 set in the
        // constructor.
        EXPECT_EQ(st.st_mode & 07777, 0750u) << what;
        EXPECT_EQ(run_program({program_.string(), "-V"}).out, "kestrom 0.2.8\n") << what;
        // Exactly one entry must remain: no kept copy or other file may be left beside the
        // program.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()),
            1)
            << what;
    }

    testing::TempHome work_;
    MinisignPair keys_;
    MinisignPair other_keys_;
    std::string old_program_, new_program_;
    fs::path program_;
    // Optional so it can be emplaced at the end of the constructor, after the routes are built.
    std::optional<HttpsTestServer> server_;
    int restarts_ = 0;
    std::string program_at_restart_, kept_at_restart_;
};

TEST_F(Updates, CheckOffersOnlyStrictlyNewerVersions) {
    auto fresh = check_for_update(config("new"));
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    // managedByStore is false in every result here.
    EXPECT_EQ(serialize_update_check_result(*fresh).value(),
              R"({"available":true,"currentVersion":"0.2.8","version":"0.2.9",)"
              R"("body":"Faster scans","managedByStore":false})");

    auto no_notes = check_for_update(config("nonotes"));
    ASSERT_TRUE(no_notes.has_value());
    EXPECT_TRUE(no_notes->available);
    EXPECT_EQ(no_notes->version, "0.3.0");
    EXPECT_EQ(no_notes->body, std::nullopt);

    // Neither the same version nor an older one is offered, and install_update then changes
    // nothing.
    for (const char* not_newer : {"same", "older"}) {
        auto result = check_for_update(config(not_newer));
        ASSERT_TRUE(result.has_value()) << not_newer;
        EXPECT_EQ(serialize_update_check_result(*result).value(),
                  R"({"available":false,"currentVersion":"0.2.8","version":null,)"
                  R"("body":null,"managedByStore":false})");
        EXPECT_EQ(install(config(not_newer)), "Already up to date");
        EXPECT_TRUE(read_file(program_) == old_program_);
    }
}

TEST_F(Updates, ChecksThatCannotReadAManifestFail) {
    struct Case {
        std::string endpoint_case;
        std::string cause_part;
    };
    // The cases are an HTML body, an unrouted manifest (404), a version with a "v" prefix, no
    // entry for linux-x86_64, and a plain http package address.
    const Case cases[] = {
        {"html", "invalid update manifest: "},     {"missing", "answered HTTP 404"},
        {"badversion", "invalid version"},         {"noplatform", "no package for linux-x86_64"},
        {"plain", "package address is not https"},
    };
    for (const Case& c : cases) {
        auto checked = check_for_update(config(c.endpoint_case));
        ASSERT_FALSE(checked.has_value()) << c.endpoint_case;
        EXPECT_TRUE(checked.error().starts_with("Update check failed: ")) << checked.error();
        EXPECT_NE(checked.error().find(c.cause_part), std::string::npos) << checked.error();
        // install_update fails with the same prefix, so it runs the check before anything is
        // installed.
        EXPECT_TRUE(install(config(c.endpoint_case)).starts_with("Update check failed: "));
    }

    UpdaterConfig unreachable = config("new");
    // Nothing listens on this port, so the check cannot connect.
    unreachable.endpoint = "https://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) +
                           "/latest/latest.json";
    auto checked = check_for_update(unreachable);
    ASSERT_FALSE(checked.has_value());
    EXPECT_TRUE(checked.error().starts_with("Update check failed: ")) << checked.error();
    EXPECT_TRUE(install(unreachable).starts_with("Update check failed: "));
    EXPECT_TRUE(read_file(program_) == old_program_);
}

TEST_F(Updates, BadConfigurationFailsBeforeAnyNetworkAccess) {
    UpdaterConfig bad_key = config("new");
    bad_key.public_key = "not a minisign key";
    UpdaterConfig plain = config("new");
    // The same manifest path, but over plain http on the server's port.
    plain.endpoint =
        "http://127.0.0.1:" + std::to_string(server_->port()) + "/new/latest/latest.json";
    for (const UpdaterConfig& c : {bad_key, plain}) {
        auto checked = check_for_update(c);
        ASSERT_FALSE(checked.has_value());
        EXPECT_TRUE(checked.error().starts_with("Updater init failed: ")) << checked.error();
        EXPECT_TRUE(install(c).starts_with("Updater init failed: "));
    }
    // Neither configuration reached the server, so both were rejected before any request was made.
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(restarts_, 0);
}

TEST_F(Updates, SignedPackageIsInPlaceAtTheRestartAndAFailedRestartPutsTheOldOneBack) {
    for (const char* signed_form : {"new", "legacy"}) {
        // Both signature forms install, and the refused restart then puts the old program back.
        const std::string answer = install(config(signed_form));
        EXPECT_EQ(answer, "Failed to install update: restart refused in test") << signed_form;
        EXPECT_EQ(restarts_, 1);
        // At the restart the new program is in place and the old one is kept beside it.
        EXPECT_TRUE(program_at_restart_ == new_program_);
        EXPECT_TRUE(kept_at_restart_ == old_program_);
        // After the refused restart, the kept copy is gone and the old program is back with its
        // mode.
        expect_old_program_in_place(signed_form);
    }
}

TEST(UpdateInstaller, RestartedProgramDiscardsTheKeptOldOne) {
    testing::TempHome work;
    const fs::path program = work.root() / "kestrom";
    std::ofstream(program) << "new";
    const std::string previous = previous_program_path(program.string());
    // The kept copy is a hidden file named after the program in the same folder, here
    // .kestrom.previous.
    EXPECT_EQ(previous, (work.root() / ".kestrom.previous").string());
    std::ofstream(previous) << "old";
    // Removes only the kept copy and leaves the program as it is.
    discard_previous_program(program.string());
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(read_file(program), "new");
}

TEST_F(Updates, RefusedPackagesLeaveTheProgramByteIdentical) {
    struct Case {
        std::string endpoint_case;
        std::string cause_part;
    };
    // Each case is refused at a different step: the package signature, the signing key, the
    // trusted comment, the file type, the download, starting the program, the version it reports,
    // and the -V time limit.
    const Case cases[] = {
        {"tampered", "signature does not match"},
        {"otherkey", "signature made with key"},
        {"comment", "trusted comment"},
        {"script", "not a Linux executable"},
        {"gone", "answered HTTP 404"},
        {"notelf", "the new program does not start: Exec format error"},
        {"rollback", "the new program reports \"kestrom 0.2.7\", not version 0.2.9"},
        {"hang", "did not answer -V in time"},
    };
    for (const Case& c : cases) {
        const std::string answer = install(config(c.endpoint_case));
        EXPECT_TRUE(answer.starts_with("Failed to install update: ")) << answer;
        EXPECT_NE(answer.find(c.cause_part), std::string::npos) << answer;
        // No refusal gets as far as the restart.
        EXPECT_EQ(restarts_, 0);
        expect_old_program_in_place(c.endpoint_case);
    }
}

}  // namespace
}  // namespace kestrom::desktop
