// Times the worktree inspection of the scan in-process: the same candidates inspected one after
// the other and on the scan's work pool, plus how well plain process starts scale on this
// machine (the same git call run sequentially and on the pool), which bounds what any pool of
// git probes can gain here.
// Usage: worktree_probe_bench <list file: one "path<TAB>parent repo" per line> [repetitions]
// Prints one JSON object on stdout.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "git/worktree_probe.hpp"
#include "process/probe_runner.hpp"
#include "scanner/work_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string json_list(const std::vector<double>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(v[i]);
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <worktree list> [repetitions]\n", argv[0]);
        return 2;
    }
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    std::vector<kestrom::WorktreeCandidate> candidates;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        if (line.empty()) continue;
        kestrom::WorktreeCandidate c;
        const size_t tab = line.find('\t');
        c.path = line.substr(0, tab);
        if (tab != std::string::npos && tab + 1 < line.size()) c.parentRepo = line.substr(tab + 1);
        c.id = "bench::" + c.path;
        candidates.push_back(std::move(c));
    }
    if (candidates.empty()) {
        std::fprintf(stderr, "no worktrees in %s\n", argv[1]);
        return 1;
    }

    // A fixed number of plain git starts, whatever the list: a property of the machine.
    std::vector<int> calls(320);
    const std::string folder = candidates.front().path;
    auto one_call = [&](int) {
        return kestrom::run_git(folder, {"rev-parse", "HEAD"}).succeeded();
    };

    std::vector<double> seq, pool, spawnSeq, spawnPool;
    for (int r = 0; r < reps; ++r) {
        auto t = Clock::now();
        for (const auto& c : candidates) (void)kestrom::inspect_worktree(c);
        seq.push_back(seconds_since(t));

        t = Clock::now();
        (void)kestrom::parallel_map(candidates, kestrom::inspect_worktree);
        pool.push_back(seconds_since(t));

        t = Clock::now();
        for (int i : calls) (void)one_call(i);
        spawnSeq.push_back(seconds_since(t));

        t = Clock::now();
        (void)kestrom::parallel_map(calls, one_call);
        spawnPool.push_back(seconds_since(t));
    }

    const size_t workers =
        kestrom::pool_worker_count(candidates.size(), kestrom::affinity_processor_count());
    std::printf(
        "{\"worktrees\": %zu, \"poolWorkers\": %zu, \"gitStarts\": %zu,\n"
        " \"inspectSequentialS\": %s,\n \"inspectPoolS\": %s,\n"
        " \"gitStartSequentialS\": %s,\n \"gitStartPoolS\": %s,\n"
        " \"inspectSpeedup\": %.3f, \"gitStartSpeedup\": %.3f}\n",
        candidates.size(), workers, calls.size(), json_list(seq).c_str(),
        json_list(pool).c_str(), json_list(spawnSeq).c_str(), json_list(spawnPool).c_str(),
        median(seq) / median(pool), median(spawnSeq) / median(spawnPool));
    return 0;
}
