// Hostile but valid texts, in both readings: deep nesting, long chains of
// branches, old-style headers with many parameters. Each must give its
// prototypes and end normally; the time they take is measured by
// bench/scan_bench.cpp (BM_Hostile), not here.
#include <gtest/gtest.h>

#include <string>

#include "conditions.h"
#include "hostile_texts.h"
#include "on_every_path.h"
#include "scan.h"

namespace {

class Hostile : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Hostile);

class Counter final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    ++reports;
    last = std::string(report.text);
  }
  std::size_t reports = 0;
  std::string last;
};

TEST_P(Hostile, ShapesGiveTheirPrototypes) {
  // The model skips each nested later branch again (every_branch.h): a
  // smaller size keeps it quick.
  const std::size_t size = GetParam() == declex::BulkPath::kModel ? 2000 : 30000;
  for (const hostile::Shape& shape : hostile::kShapes) {
    const std::size_t n = size / shape.testDivisor;
    const std::string text = shape.make(n);
    for (bool everyBranch : {false, true}) {
      declex::ScanOptions options;
      options.everyBranch = everyBranch;
      Counter counter;
      const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text.c_str(), options, counter);
      EXPECT_EQ(counter.reports, everyBranch ? shape.everyBranchReports(n) : shape.firstBranchReports(n))
          << shape.name << (everyBranch ? ", every branch" : "");
      EXPECT_TRUE(end.open.empty()) << shape.name;
      if (shape.lastReport != nullptr) {
        EXPECT_EQ(counter.last, shape.lastReport(n)) << shape.name;
      }
    }
  }
}

// The conditional listing of the deepest shapes, whole.
TEST(HostileListing, DeepGroupsAndLongChainsAreWritten) {
  for (const hostile::Shape& shape : hostile::kShapes) {
    const std::size_t n = 30000 / shape.testDivisor;
    const std::string text = shape.make(n);
    ConditionalListing listing;
    class Adder final : public declex::ReportConsumer {
     public:
      explicit Adder(ConditionalListing& listing) : listing_(listing) {}
      void OnReport(const declex::Report& report) override { listing_.Add(report, std::string(report.text) + ";"); }

     private:
      ConditionalListing& listing_;
    } adder(listing);
    declex::ScanOptions options;
    options.everyBranch = true;
    listing.EndText(text.c_str(), declex::Scan(text.c_str(), options, adder));
    MemorySink sink;
    EXPECT_TRUE(listing.Write(sink, "\n")) << shape.name;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < sink.size(); ++i) lines += sink.data()[i] == '\n';
    EXPECT_EQ(lines, shape.listingLines(n)) << shape.name;
  }
}

}  // namespace
