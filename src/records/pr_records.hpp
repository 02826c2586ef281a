#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_reader.hpp"

namespace kestrom {

// One pull request as `gh pr list` prints it.
struct GhPr {
    std::uint64_t number = 0;
    std::string state;
    std::string title;
    std::string url;
    std::string headRefName;
    std::string headRefOid;

    bool operator==(const GhPr&) const = default;
};

// The head of a pull request in the REST answer.
struct RestPrHead {
    std::string ref;
    std::string sha;

    bool operator==(const RestPrHead&) const = default;
};

// One pull request of the REST answer listing a commit's pull requests.
struct RestCommitPr {
    std::uint64_t number = 0;
    std::string state;
    std::string title;
    std::string html_url;
    std::optional<std::string> merged_at;
    RestPrHead head;

    bool operator==(const RestCommitPr&) const = default;
};

// The answer of `gh pr list --json ...`: exactly one JSON array of records. Fails as a whole
// (with the reader's message) on anything else or on one unreadable element. Pure.
[[nodiscard]] std::expected<std::vector<GhPr>, std::string> read_gh_pr_list(std::string_view bytes);
// The REST answer of a commit's pull requests, by the same rules.
[[nodiscard]] std::expected<std::vector<RestCommitPr>, std::string> read_rest_commit_pr_list(
    std::string_view bytes);

ReadResult<GhPr> read_gh_pr(const JsonNode& node);
ReadResult<RestPrHead> read_rest_pr_head(const JsonNode& node);
ReadResult<RestCommitPr> read_rest_commit_pr(const JsonNode& node);

}  // namespace kestrom
