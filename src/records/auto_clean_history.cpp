/*
 * Keeps a bounded, newest-first history of automatic clean runs as a JSON array in the app's
 * config folder. entry_tree turns one entry into an ordered object with the keys listed in
 * ENTRY_FIELDS, and read_auto_clean_entry reads them back by index. append_auto_clean_history
 * loads the file, puts the new entry first, trims the list to AUTO_CLEAN_HISTORY_LIMIT and writes
 * it all back through write_file_atomic. A missing, unreadable or malformed file loads as an empty
 * history.
 */
#include "records/auto_clean_history.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fs/atomic_file.hpp"
#include "records/json_forms.hpp"
#include "records/paths.hpp"

namespace kestrom {

namespace {

// The reader refers to these names by index 0 to 5, so reordering them means moving the indices in
// read_auto_clean_entry too.
constexpr std::string_view ENTRY_FIELDS[] = {"timestampEpoch",  "succeeded", "failed",
                                             "totalFreedBytes", "mode",      "itemNames"};

nlohmann::ordered_json entry_tree(const AutoCleanEntry& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["timestampEpoch"] = json_i64(e.timestampEpoch);
    j["succeeded"] = json_u64(e.succeeded);
    j["failed"] = json_u64(e.failed);
    j["totalFreedBytes"] = json_u64(e.totalFreedBytes);
    j["mode"] = std::string(to_text(e.mode));
    j["itemNames"] = json_strings(e.itemNames);
    return j;
}

}  // namespace

std::string auto_clean_history_path() {
    return app_config_dir() + "/auto_clean_history.json";
}

ReadResult<AutoCleanEntry> read_auto_clean_entry(const JsonNode& node) {
    auto fields = RecordFields::open(node, "AutoCleanEntry", ENTRY_FIELDS);
    if (!fields) return std::unexpected(fields.error());
    AutoCleanEntry e;
    // The outcomes of the six required reads are checked together afterwards through failed().
    fields->required(0, e.timestampEpoch, read_i64);
    fields->required(1, e.succeeded, read_u64);
    fields->required(2, e.failed, read_u64);
    fields->required(3, e.totalFreedBytes, read_u64);
    fields->required(4, e.mode, read_delete_mode);
    fields->required(5, e.itemNames, read_string_list);
    if (fields->failed()) return std::unexpected(fields->error());
    return e;
}

std::expected<std::vector<AutoCleanEntry>, std::string> read_auto_clean_history(
    std::string_view text) {
    return read_json_text<std::vector<AutoCleanEntry>>(text, [](const JsonNode& node) {
        return read_list<AutoCleanEntry>(node, read_auto_clean_entry);
    });
}

std::vector<AutoCleanEntry> load_auto_clean_history() {
    std::ifstream in(auto_clean_history_path(), std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error after a successful open discards the partial text instead of parsing it.
    if (in.bad()) return {};
    auto entries = read_auto_clean_history(text);
    if (!entries) return {};
    return std::move(*entries);
}

std::vector<AutoCleanEntry> append_auto_clean_history(AutoCleanEntry entry, const FsCalls& calls) {
    std::vector<AutoCleanEntry> entries = load_auto_clean_history();
    entries.insert(entries.begin(), std::move(entry));
    // When the history already holds the limit, the new entry sits at index 0 and the oldest one,
    // pushed one past the limit, is dropped.
    if (entries.size() > AUTO_CLEAN_HISTORY_LIMIT) entries.resize(AUTO_CLEAN_HISTORY_LIMIT);

    std::error_code ignored;
    std::filesystem::create_directories(app_config_dir(), ignored);
    (void)write_file_atomic(auto_clean_history_path(), auto_clean_history_pretty(entries), calls);
    return entries;
}

std::string auto_clean_entry_compact(const AutoCleanEntry& entry) {
    return write_json_compact(entry_tree(entry));
}

std::string auto_clean_history_pretty(const std::vector<AutoCleanEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AutoCleanEntry& e : entries) list.push_back(entry_tree(e));
    return write_json_pretty(list);
}

}  // namespace kestrom
