// Threads of the standard library for a reading in parts (part_threads.h),
// for the tests and benchmarks; the front ends start their own.
#ifndef DECLEX_STD_THREADS_H_
#define DECLEX_STD_THREADS_H_

#include <thread>

#include "part_threads.h"

class StdThreads final : public declex::ThreadStarter {
 public:
  void* Start(void (*run)(void*), void* argument) override { return new std::thread(run, argument); }
  void Join(void* thread) override {
    auto* started = static_cast<std::thread*>(thread);
    started->join();
    delete started;
  }
};

#endif  // DECLEX_STD_THREADS_H_
