// Where the command's listing goes, chosen once from the options: standard
// output, OUT (-o), the region of a hand-written HEADER (--update), or a
// compare with OUT or HEADER that writes nothing but a diff (--check). Each
// prepares what it needs before any input is opened, takes the listing as
// the inputs are read, and says how the run ends.
#ifndef DECLEX_DESTINATION_H_
#define DECLEX_DESTINATION_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "listing.h"

class Destination {
 public:
  enum class Ending { kWritten, kStale, kFailed };  // kStale: --check found a difference

  virtual ~Destination() = default;

  // Before any input is opened: reads and refuses what it must. False with
  // `failure` set to the message, "NAME: cause".
  virtual bool Prepare(const std::vector<std::string>& inputs, std::string& failure) = 0;
  // The line end that the listing takes when --eol does not say; empty for
  // that of the first input.
  virtual std::string LineEnd() const { return std::string(); }
  // The listing's first and last lines: the guard's, or a region's.
  virtual void AppendOpening(const ListingFrame& frame) { AppendListingOpening(sink(), frame); }
  virtual void AppendClosing(const ListingFrame& frame) { AppendListingClosing(sink(), frame); }

  virtual ListingSink& sink() = 0;
  // The listing so far, all held until Release: a text scanned again drops
  // what its first scan added after `mark`.
  virtual std::size_t mark() const = 0;
  virtual void DropAfter(std::size_t mark) = 0;
  // The last input is being read: the listing may go out as it comes.
  virtual void Release() {}

  // Every input read: puts the listing in place. kFailed with `failure` set.
  virtual Ending Finish(std::string& failure) = 0;
};

// Standard output when `output` and `header` are empty, else OUT, else the
// region of HEADER; with `check`, the compare with OUT or HEADER.
std::unique_ptr<Destination> ChooseDestination(const std::string& output, const std::string& header, bool check);

#endif  // DECLEX_DESTINATION_H_
