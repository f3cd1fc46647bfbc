// Where the scanner's memory comes from: the C runtime's heap, through one
// door, so that a test can make any allocation fail (FailAllocationAfter)
// and see that a reading then ends at once, never crashes and never reads
// on in another way. Nothing here throws.
#ifndef DECLEX_MEMORY_H_
#define DECLEX_MEMORY_H_

#include <cstddef>

namespace declex::memory {

// malloc and realloc, but null also when a test said this one fails.
void* Allocate(std::size_t bytes);
void* Reallocate(void* block, std::size_t bytes);
void Free(void* block);

// For tests: after `count` more allocations succeed, the next one fails,
// and every later one too until this is called again; kNever to stop.
constexpr std::size_t kNever = static_cast<std::size_t>(-1);
void FailAllocationAfter(std::size_t count);
// The allocations made since the counting began (FailAllocationAfter).
std::size_t AllocationsMade();

}  // namespace declex::memory

#endif  // DECLEX_MEMORY_H_
