#include "scanner/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
    // The first input's job waits until every other job has finished, so it finishes last on
    // any core count: the pool runs several inputs on at least two workers, and the others
    // drain the rest meanwhile. The wait is bounded so that a pool that ran the inputs one at
    // a time fails the test instead of hanging it.
    const std::vector<int> inputs = {0, 1, 2, 3, 4, 5};
    const int n = static_cast<int>(inputs.size());
    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;
    bool first_waited_in_vain = false;
    std::vector<int> finish_rank(inputs.size(), -1);
    auto results = parallel_map(inputs, [&](const int& i) {
        std::unique_lock<std::mutex> hold(lock);
        if (i == 0) {
            first_waited_in_vain = !changed.wait_for(hold, std::chrono::seconds(10),
                                                     [&] { return finished == n - 1; });
        }
        finish_rank[i] = finished++;
        changed.notify_all();
        return std::make_unique<int>(i * 10);  // move-only results work too
    });
    EXPECT_FALSE(first_waited_in_vain);
    EXPECT_EQ(finish_rank[0], n - 1);  // the first input really finished last
    ASSERT_EQ(results.size(), inputs.size());
    for (int i = 0; i < n; ++i) {
        ASSERT_NE(results[i], nullptr);
        EXPECT_EQ(*results[i], i * 10);
    }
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
