// The --conditions listing: prototype lines under the preprocessor
// conditions of their definitions, gathered from the scans of one or more
// texts and written once all are in. No platform dependency.
#ifndef DECLEX_CONDITIONS_H_
#define DECLEX_CONDITIONS_H_

#include <memory>
#include <string>
#include <string_view>

#include "listing.h"
#include "scan.h"

class ConditionalListing {
 public:
  ConditionalListing();
  ~ConditionalListing();
  ConditionalListing(const ConditionalListing&) = delete;
  ConditionalListing& operator=(const ConditionalListing&) = delete;

  // One prototype line of the text being scanned, without its line end,
  // under the conditions of `report` (everyBranch scan).
  void Add(const declex::Report& report, std::string_view line);
  // The scan of the NUL-terminated `text` has ended; the next Add begins
  // another text. Its own include guard is told from the directives that the
  // scan read.
  void EndText(const char* text, const declex::ScanEnd& end);
  // Writes the directive and prototype lines, each followed by `eol`.
  // Returns false when the sink did not take everything.
  bool Write(ListingSink& sink, std::string_view eol) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

#endif  // DECLEX_CONDITIONS_H_
