// A reading in parts for the tests: one part after another on the caller's
// thread, which reads as at once, with the runs and parts counted.
#ifndef DECLEX_IN_TURN_H_
#define DECLEX_IN_TURN_H_

#include <cstddef>

#include "scan.h"

class InTurn final : public declex::PartRunner {
 public:
  void RunAll(std::size_t count, void (*task)(void*, std::size_t), void* context) override {
    ++runs;
    for (std::size_t i = 0; i < count; ++i) task(context, i);
    parts += count;
  }
  std::size_t Threads() const override { return 4; }
  std::size_t runs = 0;
  std::size_t parts = 0;
};

#endif  // DECLEX_IN_TURN_H_
