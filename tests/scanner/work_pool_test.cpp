#include "scanner/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace kestrom {
namespace {

TEST(WorkPool, WorkerCountFollowsInputsAndProcessors) {
    struct Case {
        size_t inputs;
        std::optional<unsigned> processors;
        size_t workers;
    };
    const Case cases[] = {
        {0, 4, 0},  {1, 32, 1},           {2, 1, 2},
        {7, 1, 2},  {5, std::nullopt, 4}, {3, std::nullopt, 3},
        {8, 32, 8}, {100, 32, 8},         {3, 16, 3},
        {10, 6, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pool_worker_count(c.inputs, c.processors), c.workers)
            << c.inputs << " inputs, " << c.processors.value_or(0) << " processors";
    }
}

TEST(WorkPool, AffinityCountIsPositiveWhenKnown) {
    const std::optional<unsigned> p = affinity_processor_count();
    if (p) {
        EXPECT_GT(*p, 0u);
    }
}

TEST(WorkPool, ResultsKeepInputOrderWhateverOrderJobsFinish) {
    const std::vector<int> inputs = {0, 1, 2};
    std::atomic<int> finished{0};
    std::vector<int> finish_rank(3);
    auto results = parallel_map(inputs, [&](const int& i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * (2 - i)));
        finish_rank[i] = finished.fetch_add(1);
        return std::make_unique<int>(i * 10);  // move-only results work too
    });
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*results[i], i * 10);
    EXPECT_EQ(finish_rank[2], 0);  // the last input really finished first
}

TEST(WorkPool, SingleInputRunsOnTheCallingThread) {
    const std::vector<int> one = {5};
    std::thread::id ran_on;
    auto results = parallel_map(one, [&](const int& i) {
        ran_on = std::this_thread::get_id();
        return i + 1;
    });
    EXPECT_EQ(results, std::vector<int>{6});
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(parallel_map(std::vector<int>{}, [](const int& i) { return i; }).empty());
}

TEST(WorkPool, FailingJobFailsTheCallOnlyAfterTheOthersRan) {
    const std::vector<int> inputs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::atomic<int> done{0};
    auto run = [&] {
        return parallel_map(inputs, [&](const int& i) {
            if (i == 0) throw std::runtime_error("job failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            done.fetch_add(1);
            return i;
        });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(done.load(), 9);
}

}  // namespace
}  // namespace kestrom
