// Work on the items of a run spread over a few threads, the results kept in
// the items' order, so that what a run tells and writes does not depend on
// how many threads made it.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace pomurino::batch {

// The processors this process may run on (its affinity, as taskset sets
// it); at least one.
inline int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Calls work(i) for every i below `count`, on up to `jobs` threads, each
// taking the next item not yet taken, so that at most `jobs` items are under
// way at once. work(i) says whether the run goes on: once item i says no, no
// item after i is begun (those already under way are the caller's to
// disregard), while those before it are all done, as they would be one at a
// time. With one job, or no thread to spare, the items run here in order.
inline void ForEachInParallel(std::size_t count, int jobs,
                              const std::function<bool(std::size_t)>& work) {
  const std::size_t threads =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> stop_after{count};  // the first item that said no, or count
  auto take = [&] {
    for (std::size_t i = next++; i < count && i < stop_after; i = next++) {
      if (work(i)) continue;
      std::size_t seen = stop_after;
      while (i < seen && !stop_after.compare_exchange_weak(seen, i)) {
      }
    }
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the items are taken all the same
    }
  }
  take();
}

}  // namespace pomurino::batch
