// Tests that run on every bulk path of the scanner, the path given by value:
// a suite derived from OnEveryPath and instantiated with DECLEX_ON_EVERY_PATH
// runs each of its TEST_Ps once per path, named after it (Paths/Scanner.X/sse2).
// A path that this processor cannot take is skipped.
#ifndef DECLEX_ON_EVERY_PATH_H_
#define DECLEX_ON_EVERY_PATH_H_

#include <gtest/gtest.h>

#include <string>

#include "scan.h"

// The path of the test that runs.
inline declex::BulkPath& CurrentPath() {
  static declex::BulkPath path = declex::FastestPath();
  return path;
}

class OnEveryPath : public ::testing::TestWithParam<declex::BulkPath> {
 protected:
  void SetUp() override {
    if (!declex::CanRun(GetParam())) GTEST_SKIP() << "this processor cannot take the path";
    CurrentPath() = GetParam();
  }
  void TearDown() override { CurrentPath() = declex::FastestPath(); }
};

inline std::string PathName(const ::testing::TestParamInfo<declex::BulkPath>& info) {
  return declex::NameOf(info.param);
}

#define DECLEX_ON_EVERY_PATH(suite) \
  INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::ValuesIn(declex::kAllPaths), PathName)

#endif  // DECLEX_ON_EVERY_PATH_H_
