// A PartRunner on threads that the platform starts: the parts of a reading
// are taken one at a time by each thread, the caller's own among them.
// Portable; the front ends give it their threads (ThreadStarter).
#ifndef DECLEX_PART_THREADS_H_
#define DECLEX_PART_THREADS_H_

#include <atomic>
#include <cstddef>

#include "bulk_path.h"

namespace declex {

// The parts of one RunAll, taken one at a time by every thread that works on them.
struct PartQueue {
  std::size_t count;
  void (*task)(void* context, std::size_t index);
  void* context;
  std::atomic<std::size_t> next;

  // Runs parts until none is left; `queue` is a PartQueue, so that a thread can start here.
  static void Work(void* queue);
};

class ThreadStarter {
 public:
  // A thread that runs run(argument), or null when none can be had.
  virtual void* Start(void (*run)(void* argument), void* argument) = 0;
  // Waits for a thread that Start gave, and lets it go.
  virtual void Join(void* thread) = 0;

 protected:
  ~ThreadStarter() = default;
};

class PartThreads final : public PartRunner {
 public:
  // More threads than this gain nothing on a text: the parts are too short.
  static constexpr std::size_t kMostThreads = 16;

  // `processors`: how many the process may run on.
  PartThreads(ThreadStarter& starter, std::size_t processors);

  // A thread that cannot be started leaves its share to the others.
  void RunAll(std::size_t count, void (*task)(void* context, std::size_t index), void* context) override;
  std::size_t Threads() const override { return threads_; }

 private:
  ThreadStarter& starter_;
  std::size_t threads_;
};

}  // namespace declex

#endif  // DECLEX_PART_THREADS_H_
