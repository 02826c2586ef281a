/*
 * Reads GitHub pull-request listings from JSON into GhPr (the gh CLI form) and RestCommitPr (the
 * REST form). Each record reader opens the node against a fixed table of field names, fills the
 * members by their index in that table and then checks failed() once. read_rest_commit_pr reads
 * its nested head through read_rest_pr_head. The list readers wrap the element reader in read_list
 * inside read_json_text, which parses the bytes.
 */
#include "records/pr_records.hpp"

#include <array>

namespace kestrom {
namespace {

// The index passed to required/optional is a position in the matching table, so moving a name here
// means changing the index the reader uses for it.
constexpr std::array<std::string_view, 6> GH_PR_FIELDS = {"number", "state",       "title",
                                                          "url",    "headRefName", "headRefOid"};
constexpr std::array<std::string_view, 2> REST_HEAD_FIELDS = {"ref", "sha"};
constexpr std::array<std::string_view, 6> REST_PR_FIELDS = {"number",   "state",     "title",
                                                            "html_url", "merged_at", "head"};

}  // namespace

ReadResult<GhPr> read_gh_pr(const JsonNode& node) {
    auto fields = RecordFields::open(node, "GhPr", GH_PR_FIELDS);
    // If the node cannot be opened as this record, no field is read.
    if (!fields) return std::unexpected(std::move(fields.error()));
    GhPr pr;
    // Every field read is attempted, and the result is checked only once, at the failed() test
    // after the last field.
    fields->required(0, pr.number, read_u64);
    fields->required(1, pr.state, read_string);
    fields->required(2, pr.title, read_string);
    fields->required(3, pr.url, read_string);
    fields->required(4, pr.headRefName, read_string);
    fields->required(5, pr.headRefOid, read_string);
    if (fields->failed()) return std::unexpected(fields->error());
    return pr;
}

ReadResult<RestPrHead> read_rest_pr_head(const JsonNode& node) {
    auto fields = RecordFields::open(node, "RestPrHead", REST_HEAD_FIELDS);
    if (!fields) return std::unexpected(std::move(fields.error()));
    RestPrHead head;
    fields->required(0, head.ref, read_string);
    fields->required(1, head.sha, read_string);
    if (fields->failed()) return std::unexpected(fields->error());
    return head;
}

ReadResult<RestCommitPr> read_rest_commit_pr(const JsonNode& node) {
    auto fields = RecordFields::open(node, "RestCommitPr", REST_PR_FIELDS);
    if (!fields) return std::unexpected(std::move(fields.error()));
    RestCommitPr pr;
    fields->required(0, pr.number, read_u64);
    fields->required(1, pr.state, read_string);
    fields->required(2, pr.title, read_string);
    fields->required(3, pr.html_url, read_string);
    // merged_at is read with optional rather than required, so it can stay empty while the record
    // still reads. head is required and goes through its own record reader.
    fields->optional(4, pr.merged_at, read_string);
    fields->required(5, pr.head, read_rest_pr_head);
    if (fields->failed()) return std::unexpected(fields->error());
    return pr;
}

std::expected<std::vector<GhPr>, std::string> read_gh_pr_list(std::string_view bytes) {
    // The lambda adapts the two-argument read_list to the single-node reader that read_json_text
    // calls.
    return read_json_text<std::vector<GhPr>>(
        bytes, [](const JsonNode& n) { return read_list<GhPr>(n, read_gh_pr); });
}

std::expected<std::vector<RestCommitPr>, std::string> read_rest_commit_pr_list(
    std::string_view bytes) {
    return read_json_text<std::vector<RestCommitPr>>(
        bytes, [](const JsonNode& n) { return read_list<RestCommitPr>(n, read_rest_commit_pr); });
}

}  // namespace kestrom
