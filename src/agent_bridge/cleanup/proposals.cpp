/*
 * Builds, stores and executes cleanup proposals: scan items chosen by explicit ids or by a preset
 * are saved as a JSON file in the config folder and later executed by id. create_proposal filters
 * items by the shared eligibility rules, fills the totals, creates the folder, purges proposals
 * older than a day, and publishes the file without ever replacing an existing one.
 * execute_proposal locks the file, rereads it, refreshes worktree state, and keeps only items that
 * pass the same rule and recheck_refusal. It then runs removal or diet and deletes the file once
 * any item succeeded, so a later run finds the proposal gone.
 */
#include "agent_bridge/cleanup/proposals.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "agent_bridge/cleanup/item_recheck.hpp"
#include "agent_bridge/cleanup/removal_engine.hpp"
#include "agent_bridge/cleanup/worktree_diet.hpp"
#include "fs/file_lock.hpp"
#include "records/json_forms.hpp"
#include "records/paths.hpp"
#include "records/settings.hpp"

namespace kestrom {

namespace {

// An unknown value (nullopt) counts as not true, so an item whose dirty state is unknown passes
// the not-dirty checks.
bool not_true(const std::optional<bool>& b) {
    return !b.value_or(false);
}

// The rule every selection shares: not in an active session, not protected as active, and not
// pinned.
bool common_rule(const ScanItem& item) {
    return item.sessionState != SessionState::active &&
           item.riskLevel != RiskLevel::protected_active && !item.isPinned;
}

// A diet needs heavy artifacts to free; size zero excludes the item.
bool diet_rule(const ScanItem& item) {
    return common_rule(item) && item.heavyArtifactsBytes > 0;
}

// An explicit id list may pick history_old items of any age, but never known-dirty or
// caution_backup ones.
bool by_ids_delete_rule(const ScanItem& item) {
    return common_rule(item) && not_true(item.isDirty) &&
           item.riskLevel != RiskLevel::caution_backup;
}

// Execution uses the same rule as an explicit identifier list.
bool execution_rule(const ScanItem& item, const std::string& action) {
    // Any action other than "diet" is judged by the delete rule.
    return action == "diet" ? diet_rule(item) : by_ids_delete_rule(item);
}

// An unknown (NaN) age is never old enough; an age of 200 hours passes the 168-hour bar but not
// the 720-hour one.
bool aged_at_least(const ScanItem& item, double hours) {
    return !std::isnan(item.ageHours) && item.ageHours >= hours;
}

// Copies the matching items, in their input order.
template <class Pred>
std::vector<ScanItem> select_where(const std::vector<ScanItem>& items, Pred pred) {
    std::vector<ScanItem> out;
    for (const auto& item : items)
        if (pred(item)) out.push_back(item);
    return out;
}

// Only ASCII letters, digits, '-' and '_' are accepted, so an id can hold neither '/' nor '.' and
// the joined file name stays inside the folder.
bool valid_id(const std::string& id) {
    if (id.empty()) return false;
    for (unsigned char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Adds a slash only when one is missing; an empty folder gives the bare name, relative to the
// current directory.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

int64_t now_secs() {
    return static_cast<int64_t>(std::time(nullptr));
}

// mkdir -p with mode 0777 (before the umask).
bool make_dirs(const std::string& path, std::string& cause) {
    // Creates each prefix ending before a '/', then the whole path. For "/a/b" the steps are ""
    // (skipped), "/a" and "/a/b".
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        partial = path.substr(0, slash);
        pos = slash + 1;
        if (partial.empty()) continue;
        // EEXIST is ignored so prefixes that already exist are fine.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            cause = std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST also hides an existing non-directory, so the final path is checked to really be a
    // directory.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        cause = "not a directory";
        return false;
    }
    return true;
}

// Far above any proposal this program writes (a few hundred bytes per item), low enough that a
// stray huge file in the folder is refused before it is read whole.
constexpr std::uint64_t PROPOSAL_FILE_LIMIT = 64ull << 20;

// The whole text of a proposal file. Fails with the system's cause, or, with `too_large` set,
// for a file longer than PROPOSAL_FILE_LIMIT, which is never read beyond that.
std::optional<std::string> read_text(const std::string& path, std::string* cause,
                                     bool* too_large = nullptr) {
    // PROPOSAL_FILE_LIMIT is 64 << 20 = 67,108,864 bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (cause) *cause = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    // The fstat size refuses an oversized file before any read; if fstat fails, reading goes on
    // under the check inside the loop.
    bool over =
        ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > PROPOSAL_FILE_LIMIT;
    if (!over && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (!over) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (cause) *cause = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may grow after fstat, so the text read so far is checked too. Reading stops
        // after the first chunk past the limit, so at most limit + 65,536 bytes are ever held.
        over = text.size() > PROPOSAL_FILE_LIMIT;  // it grew while being read
    }
    ::close(fd);
    if (over) {
        if (cause) *cause = "file is larger than " + std::to_string(PROPOSAL_FILE_LIMIT) + " bytes";
        if (too_large) *too_large = true;
        return std::nullopt;
    }
    return text;
}

// Deletes proposal files whose recorded createdAtEpoch is more than 86,400 seconds (one day) old.
// Files that cannot be read or parsed are left alone. Names are collected first and unlinked only
// after closedir, so no file is removed while the folder is being read.
void purge_old_proposals(const std::string& folder) {
    const int64_t cutoff = now_secs() - 86400;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Only names ending in ".json" count, so the ".<id>.tmp<pid>" files of a publish in
        // progress are skipped.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        std::string path = join(folder, name);
        auto text = read_text(path, nullptr);
        if (!text) continue;
        auto proposal = deserialize_cleanup_proposal(*text);
        if (proposal && proposal->createdAtEpoch < cutoff) ::unlink(path.c_str());
    }
}

// Publishes `text` as <folder>/<id>.json without ever replacing an existing file: the text is
// written and synced under a temporary name, then hard-linked to its final name, which fails
// when the name is taken.
enum class Publish { ok, exists, failed };
Publish publish_exclusive(const std::string& folder, const std::string& id, const std::string& text,
                          std::string& cause, const FsCalls& calls) {
    // The temporary name starts with '.' and carries the pid, so two processes writing the same id
    // use different temporary files.
    std::string tmp = join(folder, "." + id + ".tmp" + std::to_string(::getpid()));
    int fd = calls.open_at(AT_FDCWD, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        cause = std::strerror(errno);
        return Publish::failed;
    }
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = calls.write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is reported as EIO instead of being retried forever.
        if (n <= 0) {
            cause = std::strerror(n == 0 ? EIO : errno);
            ::close(fd);
            (void)calls.unlink_at(AT_FDCWD, tmp.c_str(), 0);
            return Publish::failed;
        }
        off += static_cast<size_t>(n);
    }
    // The text is synced before the final name appears, so that name never points at data still in
    // memory only.
    if (calls.fsync(fd) != 0) {
        cause = std::strerror(errno);
        ::close(fd);
        (void)calls.unlink_at(AT_FDCWD, tmp.c_str(), 0);
        return Publish::failed;
    }
    if (::close(fd) != 0) {
        cause = std::strerror(errno);
        (void)calls.unlink_at(AT_FDCWD, tmp.c_str(), 0);
        return Publish::failed;
    }
    std::string final_path = join(folder, id + ".json");
    // link fails with EEXIST when the final name is taken, where a rename would replace the
    // existing file.
    int rc = calls.link_at(AT_FDCWD, tmp.c_str(), AT_FDCWD, final_path.c_str(), 0);
    // errno is saved before unlink_at can overwrite it.
    int link_errno = errno;
    (void)calls.unlink_at(AT_FDCWD, tmp.c_str(), 0);
    if (rc == 0) return Publish::ok;
    if (link_errno == EEXIST) return Publish::exists;
    cause = std::strerror(link_errno);
    return Publish::failed;
}

}  // namespace

std::string proposals_dir() {
    return join(app_config_dir(), "proposals");
}

// Duplicate ids collapse in the set, unknown ids match nothing, and the result follows the order
// of items, not of ids.
std::vector<ScanItem> select_items_by_ids(const std::vector<ScanItem>& items,
                                          const std::string& action,
                                          const std::vector<std::string>& ids) {
    std::set<std::string> wanted(ids.begin(), ids.end());
    return select_where(items, [&](const ScanItem& item) {
        return wanted.count(item.id) > 0 && execution_rule(item, action);
    });
}

// Express deletes only safe_zero_loss items marked safeToAutoSelect.
std::vector<ScanItem> select_express_items(const std::vector<ScanItem>& items,
                                           const std::string& action) {
    return select_where(items, [&](const ScanItem& item) {
        if (action == "diet") return diet_rule(item);
        return common_rule(item) && not_true(item.isDirty) &&
               item.riskLevel == RiskLevel::safe_zero_loss && item.safeToAutoSelect;
    });
}

// Recommended also takes history_old items at least 168 hours (seven days) old, still only those
// marked safeToAutoSelect.
std::vector<ScanItem> select_recommended_items(const std::vector<ScanItem>& items,
                                               const std::string& action) {
    return select_where(items, [&](const ScanItem& item) {
        if (action == "diet") return diet_rule(item);
        return common_rule(item) && not_true(item.isDirty) && item.safeToAutoSelect &&
               (item.riskLevel == RiskLevel::safe_zero_loss ||
                (item.riskLevel == RiskLevel::history_old && aged_at_least(item, 168.0)));
    });
}

// Deep drops the safeToAutoSelect requirement and takes history_old items at least 720 hours (30
// days) old; for a diet, all three presets select the same items.
std::vector<ScanItem> select_deep_items(const std::vector<ScanItem>& items,
                                        const std::string& action) {
    return select_where(items, [&](const ScanItem& item) {
        if (action == "diet") return diet_rule(item);
        return common_rule(item) && not_true(item.isDirty) &&
               (item.riskLevel == RiskLevel::safe_zero_loss ||
                (item.riskLevel == RiskLevel::history_old && aged_at_least(item, 720.0)));
    });
}

ProposalItemPreview proposal_item_preview(const ScanItem& item) {
    ProposalItemPreview p;
    p.id = item.id;
    p.name = item.name;
    p.appLabel = item.appLabel;
    p.path = item.path;
    p.sizeBytes = item.sizeBytes;
    p.heavyArtifactsBytes = item.heavyArtifactsBytes;
    p.riskLevel = item.riskLevel;
    p.isDirty = item.isDirty;
    p.prState = item.prState;
    return p;
}

std::expected<std::string, std::string> proposal_file_path(const std::string& folder,
                                                           const std::string& id) {
    // The id is checked before any path is built from it.
    if (!valid_id(id)) return std::unexpected(std::string("Invalid proposal_id format"));
    return join(folder, id + ".json");
}

std::expected<CleanupProposal, std::string> create_proposal(
    const std::vector<ScanItem>& items, const std::optional<std::string>& preset,
    const std::optional<std::vector<std::string>>& item_ids, const std::string& action,
    const FsCalls& calls) {
    const std::string folder = proposals_dir();
    // The action is checked before any selection runs.
    if (action != "delete" && action != "diet")
        return std::unexpected("Unknown action '" + action + "'. Use 'delete' or 'diet'.");

    std::vector<ScanItem> selected;
    // An id list overrides any preset; with neither given, the preset is express.
    if (item_ids) {
        selected = select_items_by_ids(items, action, *item_ids);
    } else {
        std::string p = preset.value_or("express");
        if (p == "express")
            selected = select_express_items(items, action);
        else if (p == "recommended")
            selected = select_recommended_items(items, action);
        else if (p == "deep")
            selected = select_deep_items(items, action);
        else
            return std::unexpected("Unknown preset '" + p +
                                   "'. Use 'express', 'recommended', or 'deep'.");
    }
    if (selected.empty())
        return std::unexpected(std::string("No eligible items matched the proposal criteria"));

    CleanupProposal proposal;
    const int64_t created = now_secs();
    // The base id comes from the second and the pid: created 1000 in process 42 gives
    // "prop_1000_42", and a retry gives "prop_1000_42_1".
    const std::string base_id =
        "prop_" + std::to_string(created) + "_" + std::to_string(::getpid());
    proposal.proposalId = base_id;
    proposal.createdAtEpoch = created;
    proposal.action = action;
    proposal.totalBytes = 0;
    proposal.hasCautionOrDirty = false;
    for (const auto& item : selected) {
        proposal.itemIds.push_back(item.id);
        proposal.itemsPreview.push_back(proposal_item_preview(item));
        // A diet frees only heavy artifacts, so its total counts those; a delete counts the whole
        // size.
        proposal.totalBytes += action == "diet" ? item.heavyArtifactsBytes : item.sizeBytes;
        // Set when any selected item is caution_backup or known to be dirty.
        if (item.riskLevel == RiskLevel::caution_backup || item.isDirty.value_or(false))
            proposal.hasCautionOrDirty = true;
    }

    std::string cause;
    if (!make_dirs(folder, cause))
        return std::unexpected("Failed to create proposals dir: " + cause);
    purge_old_proposals(folder);

    // Two proposals of one process in the same second would share an id; the later one takes
    // the next free suffix instead of replacing the file a user may already have confirmed.
    for (unsigned attempt = 1;; ++attempt) {
        // The JSON is rebuilt on every attempt because the id inside it changes.
        auto text = cleanup_proposal_to_json_pretty(proposal);
        if (!text) return std::unexpected(text.error());
        Publish r = publish_exclusive(folder, proposal.proposalId, *text, cause, calls);
        if (r == Publish::ok) return proposal;
        if (r == Publish::failed) return std::unexpected("Failed to save proposal: " + cause);
        // Gives up after 10,000 taken names.
        if (attempt > 10000)
            return std::unexpected(std::string("Failed to save proposal: File exists"));
        proposal.proposalId = base_id + "_" + std::to_string(attempt);
    }
}

std::expected<CleanupProposal, std::string> read_proposal(const std::string& folder,
                                                          const std::string& id) {
    auto path = proposal_file_path(folder, id);
    if (!path) return std::unexpected(path.error());
    struct stat st {};
    // A missing or non-regular file gets the not-found message instead of a read error.
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(std::string("Proposal not found or already executed/expired"));
    std::string cause;
    bool too_large = false;
    auto text = read_text(*path, &cause, &too_large);
    // A file over the size limit is reported as invalid, not as a read failure.
    if (!text && too_large) return std::unexpected("Invalid proposal file: " + cause);
    if (!text) return std::unexpected("Failed to read proposal: " + cause);
    auto proposal = deserialize_cleanup_proposal(*text);
    if (!proposal) return std::unexpected("Invalid proposal file: " + proposal.error());
    return *proposal;
}

// Only items listed in the proposal get a fresh worktree state, which runs git; the others are
// copied unchanged.
std::vector<ScanItem> recheck_proposed_items(const std::vector<ScanItem>& items,
                                             const CleanupProposal& proposal) {
    std::set<std::string> listed(proposal.itemIds.begin(), proposal.itemIds.end());
    std::vector<ScanItem> out;
    for (const ScanItem& item : items)
        out.push_back(listed.count(item.id) > 0 ? with_fresh_worktree_state(item) : item);
    return out;
}

std::expected<ProposalRun, std::string> execute_proposal(const std::string& folder,
                                                         const std::string& id, DeleteMode mode,
                                                         const std::vector<ScanItem>& items) {
    auto path = proposal_file_path(folder, id);
    if (!path) return std::unexpected(path.error());
    // One run at a time per proposal: a second one waits here, then finds the file gone when
    // the first one executed it.
    auto lock = FileLock::acquire(*path, false);
    // Without the lock, or when still_at says the locked file is no longer at this path, the
    // proposal counts as already executed or gone.
    if (!lock || !lock->still_at(*path))
        return std::unexpected(std::string("Proposal not found or already executed/expired"));
    // Read only under the lock, so the text is the current one.
    auto proposal = read_proposal(folder, id);
    if (!proposal) return std::unexpected(proposal.error());
    const CleanupAction action =
        proposal->action == "diet" ? CleanupAction::diet : CleanupAction::remove;
    std::vector<ScanItem> rechecked = recheck_proposed_items(items, *proposal);
    std::set<std::string> listed(proposal->itemIds.begin(), proposal->itemIds.end());
    std::vector<ScanItem> eligible;
    // The rule runs on the refreshed items, so a worktree that turned dirty fails the delete rule;
    // items failing the rule or recheck_refusal are dropped here without an outcome of their own.
    for (const auto& item : rechecked) {
        if (listed.count(item.id) > 0 && execution_rule(item, proposal->action) &&
            !recheck_refusal(item, action))
            eligible.push_back(item);
    }
    if (eligible.empty()) {
        return std::unexpected(std::string(
            "None of the proposed items remain eligible on disk (active, dirty, or caution items "
            "are blocked)"));
    }
    ExecutionResult result =
        action == CleanupAction::diet ? diet_items(eligible, mode) : remove_items(eligible, mode);
    // The file is deleted only when at least one item succeeded, so a run where every item failed
    // leaves the proposal in place.
    if (result.succeeded > 0) ::unlink(path->c_str());
    // Freed bytes are added to the saved total; the outcome of that write is ignored.
    if (result.totalFreedBytes > 0) (void)add_saved_bytes_to_file(result.totalFreedBytes, mode);
    return ProposalRun{std::move(*proposal), std::move(result)};
}

}  // namespace kestrom
