/*
 * Hands out task indices from one shared atomic counter, so the caller and its helper threads each
 * take the next until none is left.
 */
#include "part_threads.h"

namespace declex {
void PartQueue::Work(void* queue) {
  PartQueue& self = *static_cast<PartQueue*>(queue);
  for (std::size_t i; (i = self.next.fetch_add(1)) < self.count;) self.task(self.context, i);
}

PartThreads::PartThreads(ThreadStarter& starter, std::size_t processors)
    : starter_(starter), threads_(processors < 1 ? 1 : processors > kMostThreads ? kMostThreads : processors) {}

void PartThreads::RunAll(std::size_t count, void (*task)(void*, std::size_t), void* context) {
  PartQueue queue{count, task, context, {0}};
  void* started[kMostThreads];
  std::size_t threads = 0;
  // The caller works too: 8 threads and 3 parts start 2 helpers.
  while (threads + 1 < threads_ && threads + 1 < count) {
    started[threads] = starter_.Start(&PartQueue::Work, &queue);
    if (started[threads] == nullptr) break;
    ++threads;
  }
  PartQueue::Work(&queue);
  // The queue is on this stack frame, so every helper must end before returning.
  for (std::size_t i = 0; i < threads; ++i) starter_.Join(started[i]);
}

}  // namespace declex
