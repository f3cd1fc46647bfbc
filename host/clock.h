// Time in milliseconds, from the performance counter: the clock of the
// host's figures and of scan_timer's.
#ifndef VCHOST_CLOCK_H_
#define VCHOST_CLOCK_H_

#include <windows.h>

namespace vchost {

inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace vchost

#endif  // VCHOST_CLOCK_H_
