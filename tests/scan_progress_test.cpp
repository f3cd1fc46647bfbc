// A caller that follows the first-branch reading (ScanProgress), as the
// command does for a mapped file: it is told the position at each mark, and
// the text it gives a shorter length at a mark ends there, exactly as if it
// ended with a NUL. Every text, on every path, with marks close together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_texts.h"
#include "on_every_path.h"
#include "scan.h"
#include "test_text.h"

namespace {

class FollowedScan : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(FollowedScan);

struct Gathered final : declex::ReportConsumer {
  void OnReport(const declex::Report& report) override {
    rows += std::to_string(report.line) + "\t" + std::string(report.text) + "\n";
  }
  std::string rows;
};

std::string Rows(const char* text, const declex::ScanOptions& options, std::string& openAtEnd) {
  Gathered gathered;
  const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text, options, gathered);
  openAtEnd.clear();
  for (const declex::OpenAtEnd& open : end.open) {
    openAtEnd += std::to_string(static_cast<int>(open.construct)) + ":" + std::to_string(open.line) + " ";
  }
  return gathered.rows;
}

// Finds the NUL of the text a `step` at a time ahead of the reading, as the
// command's reader does: the length it first gives is the whole buffer's.
class Follower final : public declex::ScanProgress {
 public:
  Follower(const std::string& text, std::size_t step, std::size_t ahead)
      : text_(text), step_(step), ahead_(ahead) {
    length = text.size();
    Look(0);
    mark = step;
  }
  void Passed(std::size_t position) override {
    EXPECT_GE(position, last);
    EXPECT_GE(position, mark);
    last = position;
    if (nul_ != std::string::npos && nul_ < position) overtaken = true;
    Look(position);
    mark = position + step_;
  }
  // After the scan: the text it read to its end holds no NUL unseen.
  void Finish() {
    Look(length);
    if (nul_ != std::string::npos && nul_ < length) overtaken = true;
  }
  bool overtaken = false;  // the reading went past the NUL before it was found
  std::size_t last = 0;

 private:
  void Look(std::size_t position) {
    const std::size_t until = std::min(text_.size(), position + ahead_);
    for (; checked_ < until && nul_ == std::string::npos; ++checked_) {
      if (text_[checked_] == '\0') nul_ = checked_;
    }
    if (nul_ != std::string::npos && nul_ >= position) length = nul_;
  }
  const std::string& text_;
  std::size_t step_;
  std::size_t ahead_;
  std::size_t checked_ = 0;
  std::size_t nul_ = std::string::npos;
};

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  if (const char* folder = std::getenv("DECLEX_FIXTURES")) {
    for (const char* name : {"add_hello", "conditional_groups", "gnu_style", "macro_calls", "old_style",
                             "tables_and_blocks"}) {
      std::ifstream in(std::string(folder) + "/" + name + "/input.c", std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (!bytes.str().empty()) texts.push_back(bytes.str());
    }
  }
  for (const hostile::Shape& shape : hostile::kShapes) texts.push_back(shape.make(200));
  texts.push_back(
      "int a(void)\r\n{\r\n /* {{ */ s = \"}\";\r\n}\r\n#if X\r\nint b(int x) { return x; }\r\n#else\r\n"
      "int c(void) {}\r\n#endif\r\nint d(p)\r\nint p;\r\n{\r\n}\r\n// tail \\\r\nint e(void) {}\r\n");
  return texts;
}

TEST_P(FollowedScan, MarksChangeNothing) {
  for (const std::string& text : Texts()) {
    std::string open;
    const std::string plain = Rows(text.c_str(), declex::ScanOptions(), open);
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      Follower follower(text, step, 2 * step);
      declex::ScanOptions options;
      options.progress = &follower;
      std::string followedOpen;
      EXPECT_EQ(Rows(text.c_str(), options, followedOpen), plain) << CNotation(text) << " step " << step;
      follower.Finish();
      EXPECT_EQ(followedOpen, open) << CNotation(text) << " step " << step;
      EXPECT_FALSE(follower.overtaken);
    }
  }
}

// A NUL put anywhere: where the follower finds it before the reading
// passes it, the reading ends there as the scan of the text up to it does.
TEST_P(FollowedScan, AShorterLengthEndsTheTextThere) {
  std::size_t cut = 0;
  for (const std::string& whole : Texts()) {
    const std::size_t stride = whole.size() / 40 + 1;
    for (std::size_t at = 0; at < whole.size(); at += stride) {
      std::string text = whole;
      text[at] = '\0';
      std::string open;
      const std::string plain = Rows(text.c_str(), declex::ScanOptions(), open);
      Follower follower(text, 16, 48);
      declex::ScanOptions options;
      options.progress = &follower;
      std::string followedOpen;
      const std::string followed = Rows(text.c_str(), options, followedOpen);
      follower.Finish();
      if (follower.overtaken) continue;
      ++cut;
      EXPECT_EQ(followed, plain) << CNotation(text) << " NUL at " << at;
      EXPECT_EQ(followedOpen, open) << CNotation(text) << " NUL at " << at;
    }
  }
  if (GetParam() != declex::BulkPath::kModel) {
    EXPECT_GT(cut, 100u);
  }
}

}  // namespace
