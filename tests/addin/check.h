// The harness of the add-in's tests: cases that collect failed expectations,
// each reported with its case name, and a closing "N passed, N failed" line.
#ifndef DECLEX_TESTS_ADDIN_CHECK_H_
#define DECLEX_TESTS_ADDIN_CHECK_H_

#include <cstdarg>
#include <cstdio>
#include <string>

#include "test_text.h"

namespace check {

struct Totals {
  int passed = 0;
  int failed = 0;
};

inline Totals& totals() {
  static Totals value;
  return value;
}

// Where two texts first differ, for a failure message.
inline std::string Difference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at > 20 ? at - 20 : 0;
  char head[96];
  std::snprintf(head, sizeof head, "sizes %zu and %zu, first difference at %zu: ", actual.size(),
                expected.size(), at);
  return head + CNotation(actual.substr(from, 60)) + " vs " + CNotation(expected.substr(from, 60));
}

class Case {
 public:
  explicit Case(std::string name) : name_(std::move(name)) {}
  ~Case() {
    if (failures_ == 0) {
      ++totals().passed;
    } else {
      ++totals().failed;
    }
  }
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;

  // Records a failure unless `ok`; returns `ok`.
  bool Expect(bool ok, const char* format, ...)
#if defined(__MINGW_PRINTF_FORMAT)
      __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)))
#endif
  {
    if (ok) return true;
    ++failures_;
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::printf("FAIL %s: %s\n", name_.c_str(), message);
    std::fflush(stdout);
    return false;
  }

  bool ExpectText(const std::string& actual, const std::string& expected, const char* what) {
    return Expect(actual == expected, "%s: %s", what, Difference(actual, expected).c_str());
  }

 private:
  std::string name_;
  int failures_ = 0;
};

// The closing line, and the exit status.
inline int Finish() {
  std::printf("%d passed, %d failed\n", totals().passed, totals().failed);
  std::fflush(stdout);
  return totals().failed == 0 ? 0 : 1;
}

}  // namespace check

#endif  // DECLEX_TESTS_ADDIN_CHECK_H_
