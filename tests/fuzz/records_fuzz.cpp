// Feeds raw bytes to every record reader: the settings, the cleanup proposal, the auto-clean
// history and the two pull-request lists. No reader may crash, and a record that reads must
// write and read back to an equal value.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "records/auto_clean_history.hpp"
#include "records/cleanup_records.hpp"
#include "records/json_forms.hpp"
#include "records/pr_records.hpp"
#include "records/settings.hpp"

namespace {

using nlohmann::ordered_json;

// Written to stdout: the fuzz script closes the targets' stderr (libFuzzer keeps its own).
[[noreturn]] void fail(const char* record, const std::string& written, const std::string& why) {
    std::printf("%s does not read back: %s\nwritten: %s\n", record, why.c_str(), written.c_str());
    std::fflush(stdout);
    std::abort();
}

// Reads `text`; when that succeeds, writes the value and reads the text back, which must give
// an equal value.
template <class Read, class Write>
void check_round_trip(const char* record, std::string_view text, Read read, Write write) {
    auto first = read(text);
    if (!first) return;
    std::expected<std::string, std::string> written = write(*first);
    if (!written) fail(record, "", "the writer failed: " + written.error());
    auto again = read(*written);
    if (!again) fail(record, *written, again.error());
    if (!(*again == *first)) fail(record, *written, "the value read back differs");
}

// The pull-request records are only read by the program, so their written form lives here:
// the fields in order through the records' own writer.
std::string write_gh_prs(const std::vector<kestrom::GhPr>& prs) {
    ordered_json list = ordered_json::array();
    for (const kestrom::GhPr& pr : prs) {
        list.push_back(ordered_json{{"number", pr.number},
                                    {"state", pr.state},
                                    {"title", pr.title},
                                    {"url", pr.url},
                                    {"headRefName", pr.headRefName},
                                    {"headRefOid", pr.headRefOid}});
    }
    return kestrom::write_json_compact(list);
}

std::string write_rest_prs(const std::vector<kestrom::RestCommitPr>& prs) {
    ordered_json list = ordered_json::array();
    for (const kestrom::RestCommitPr& pr : prs) {
        list.push_back(
            ordered_json{{"number", pr.number},
                         {"state", pr.state},
                         {"title", pr.title},
                         {"html_url", pr.html_url},
                         {"merged_at", kestrom::json_optional(pr.merged_at)},
                         {"head", ordered_json{{"ref", pr.head.ref}, {"sha", pr.head.sha}}}});
    }
    return kestrom::write_json_compact(list);
}

// A writer that cannot fail, in the shape of one that can.
std::expected<std::string, std::string> always(std::string text) {
    return text;
}

// The settings reader takes its defaults from the home folder (it only looks): point it at an
// empty one, removed again at exit.
char home_folder[] = "/tmp/kestrom-fuzz-home-XXXXXX";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(home_folder)) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit([] { rmdir(home_folder); });
    setenv("HOME", home_folder, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home_folder) + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(home_folder) + "/.local/share").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrom;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    check_round_trip("AppSettings (pretty)", text, read_app_settings,
                     [](const AppSettings& s) { return always(app_settings_pretty(s)); });
    check_round_trip("AppSettings (compact)", text, read_app_settings,
                     [](const AppSettings& s) { return always(app_settings_compact(s)); });
    check_round_trip("CleanupProposal", text, deserialize_cleanup_proposal,
                     cleanup_proposal_to_json_pretty);
    check_round_trip("auto-clean history", text, read_auto_clean_history,
                     [](const std::vector<AutoCleanEntry>& entries) {
                         return always(auto_clean_history_pretty(entries));
                     });
    check_round_trip(
        "AutoCleanEntry (compact)", text,
        [](std::string_view t) { return read_json_text<AutoCleanEntry>(t, read_auto_clean_entry); },
        [](const AutoCleanEntry& e) { return always(auto_clean_entry_compact(e)); });
    check_round_trip("GhPr list", text, read_gh_pr_list,
                     [](const std::vector<GhPr>& prs) { return always(write_gh_prs(prs)); });
    check_round_trip(
        "RestCommitPr list", text, read_rest_commit_pr_list,
        [](const std::vector<RestCommitPr>& prs) { return always(write_rest_prs(prs)); });
    return 0;
}
