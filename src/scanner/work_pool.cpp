/*
 * Sizes the pool that parallel_map uses: it reads how many CPUs the process may run on, then
 * clamps the job count with that and fixed bounds.
 */
#include "scanner/work_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>

namespace kestrom {

std::optional<unsigned> affinity_processor_count() {
    // Start with the common set size and grow it for machines with more CPUs than it holds.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int rc = ::sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? std::optional<unsigned>(count) : std::nullopt;
        // EINVAL means the set was smaller than the kernel's mask, so the loop retries with twice
        // the CPUs; any other error gives up.
        if (error != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

size_t pool_worker_count(size_t inputs, std::optional<unsigned> processors) {
    if (inputs <= 1) return inputs;
    const size_t p = processors.value_or(4);
    // 20 inputs on 1 processor give min(20, 2, 8) = 2; an unknown count gives 4; 3 inputs on 16
    // processors give 3.
    return std::min({inputs, std::max<size_t>(p, 2), size_t{8}});
}

}  // namespace kestrom
