/*
 * Allocate and Reallocate pass one shared gate, which counts them together and, once a set limit
 * is reached, has them return null without calling the heap.
 */
#include "memory.h"

#include <atomic>
#include <cstdlib>

namespace declex::memory {
namespace {

// One relaxed load per allocation when no test has spoken.
std::atomic<std::size_t> g_failAfter{kNever};
std::atomic<std::size_t> g_made{0};

bool Refused() {
  if (g_failAfter.load(std::memory_order_relaxed) == kNever) return false;
  // The value before the increment: with a limit of 2, calls seeing 0 and 1 pass, and 2 onwards
  // fail. Refused calls are counted too.
  const std::size_t made = g_made.fetch_add(1, std::memory_order_relaxed);
  return made >= g_failAfter.load(std::memory_order_relaxed);
}

}  // namespace

void* Allocate(std::size_t bytes) { return Refused() ? nullptr : std::malloc(bytes); }

// On refusal `block` is untouched and still the caller's to free, as when realloc itself fails.
void* Reallocate(void* block, std::size_t bytes) { return Refused() ? nullptr : std::realloc(block, bytes); }

void Free(void* block) { std::free(block); }

void FailAllocationAfter(std::size_t count) {
  g_made.store(0, std::memory_order_relaxed);
  g_failAfter.store(count, std::memory_order_relaxed);
}

std::size_t AllocationsMade() { return g_made.load(std::memory_order_relaxed); }

}  // namespace declex::memory
