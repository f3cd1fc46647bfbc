#include "destination.h"

#include <cerrno>
#include <string_view>

#include "header_region.h"
#include "output_file.h"
#include "system.h"
#include "unified_diff.h"

namespace {

// OUT or HEADER as read before any input, for --update and --check.
struct Existing {
  std::string path;    // its symbolic links followed
  sys::FileInfo info;  // when it was opened; kMissing when there is none
  std::string bytes;   // every byte, NULs too, since --update writes it back
};

// Reads `name`, which must be a regular file, through links that the
// protection of sticky folders allows. True with `existing.info.kind`
// kMissing when there is no such file.
bool ReadExisting(const std::string& name, Existing& existing, std::string& cause) {
  sys::Protection refused = sys::Protection::kAllowed;
  int error = sys::FollowLinks(name, existing.path, refused);
  if (error == 0 && refused == sys::Protection::kForeignLink) {
    cause = DescribeRefusal(refused);
    return false;
  }
  if (error == 0) error = sys::DescribeName(existing.path, existing.info);
  if (error != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  if (existing.info.kind == sys::FileKind::kMissing) return true;
  // Neither a FIFO nor a device holds what a compare could rely on.
  if (existing.info.kind != sys::FileKind::kRegular) {
    cause = existing.info.kind == sys::FileKind::kFolder ? sys::ErrorText(EISDIR) : "not a regular file";
    return false;
  }
  sys::File file = sys::kNoFile;
  if ((error = sys::OpenForReading(existing.path, file)) != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  // What was opened is what the bytes are compared with later.
  error = sys::DescribeFile(file, existing.info);
  if (error == 0 && existing.info.kind != sys::FileKind::kRegular) error = EISDIR;
  existing.bytes.reserve(static_cast<std::size_t>(existing.info.size));
  char block[65536];
  std::size_t got = sizeof block;
  while (error == 0 && got == sizeof block) {
    error = sys::ReadFull(file, block, sizeof block, got);
    if (error == 0) existing.bytes.append(block, got);
  }
  sys::Close(file);
  if (error != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  return true;
}

// HEADER of --update, which must exist. False with `failure` set.
bool ReadHeader(const std::string& name, Existing& header, std::string& failure) {
  std::string cause;
  if (!ReadExisting(name, header, cause)) {
    failure = name + ": " + cause;
    return false;
  }
  if (header.info.kind == sys::FileKind::kMissing) {
    failure = name + ": " + sys::ErrorText(ENOENT);
    return false;
  }
  return true;
}

// The one region of HEADER. False with `failure` set, naming its line.
bool FindRegion(const std::string& name, const Existing& header, HeaderRegion& region, std::string& failure) {
  int line = 0;
  std::string cause;
  if (FindHeaderRegion(header.bytes, region, line, cause)) return true;
  failure = (line > 0 ? name + ":" + std::to_string(line) : name) + ": " + cause;
  return false;
}

// HEADER with the new region in place of the old, every other byte as it is.
std::string WithRegion(const Existing& header, const HeaderRegion& region, const MemorySink& lines) {
  const std::string_view before(header.bytes);
  std::string updated;
  updated.reserve(before.size() + lines.size());
  updated.append(before.substr(0, region.begin)).append(lines.data(), lines.size()).append(before.substr(region.end));
  return updated;
}

// Standard output, or OUT: held until the last input is being read, then
// out as it comes.
class Streamed final : public Destination {
 public:
  explicit Streamed(const std::string& output) : output_(output) {}

  bool Prepare(const std::vector<std::string>& inputs, std::string& failure) override {
    std::string cause;
    if (output_.empty() || (out_.Open(output_, cause) && out_.RefuseInputs(inputs, cause))) return true;
    failure = output_ + ": " + cause;
    return false;
  }
  ListingSink& sink() override { return out_; }
  std::size_t mark() const override { return out_.held(); }
  void DropAfter(std::size_t mark) override { out_.Truncate(mark); }
  void Release() override { out_.Release(); }

  Ending Finish(std::string& failure) override {
    std::string cause;
    if (out_.Commit(cause)) return Ending::kWritten;
    failure = (output_.empty() ? std::string("standard output") : output_) + ": " + cause;
    return Ending::kFailed;
  }

 private:
  const std::string output_;
  OutputFile out_;
};

// What --update and --check gather whole before they compare or write it.
class Gathered : public Destination {
 public:
  ListingSink& sink() override { return gathered_; }
  std::size_t mark() const override { return gathered_.size(); }
  void DropAfter(std::size_t mark) override { gathered_.Truncate(mark); }

 protected:
  // False with `failure` set when the memory ran out on the way.
  bool Complete(const std::string& name, std::string& failure) const {
    if (!gathered_.failed()) return true;
    failure = name + ": " + sys::ErrorText(ENOMEM);
    return false;
  }

  MemorySink gathered_;
};

// --update: the region of HEADER, which is replaced whole, and only while it
// is still the file that was read, with the bytes read.
class Updated final : public Gathered {
 public:
  explicit Updated(const std::string& header) : name_(header) {}

  bool Prepare(const std::vector<std::string>& inputs, std::string& failure) override {
    if (!ReadHeader(name_, header_, failure) || !FindRegion(name_, header_, region_, failure)) return false;
    std::string cause;
    if (!out_.Open(name_, cause) || !out_.RefuseInputs(inputs, cause)) {
      failure = name_ + ": " + cause;
      return false;
    }
    out_.KeepUnlessChanged(header_.info, header_.bytes);
    return true;
  }
  std::string LineEnd() const override { return std::string(region_.eol); }
  void AppendOpening(const ListingFrame& frame) override { AppendRegionOpening(gathered_, frame); }
  void AppendClosing(const ListingFrame& frame) override { AppendRegionClosing(gathered_, frame); }

  Ending Finish(std::string& failure) override {
    if (!Complete(name_, failure)) return Ending::kFailed;
    const std::string updated = WithRegion(header_, region_, gathered_);
    out_.Append(updated.data(), updated.size());
    std::string cause;
    if (out_.Commit(cause)) return Ending::kWritten;
    failure = out_.changed() ? name_ + " changed while it was read; nothing is written" : name_ + ": " + cause;
    return Ending::kFailed;
  }

 private:
  const std::string name_;
  Existing header_;
  HeaderRegion region_;
  OutputFile out_;
};

// --check: OUT, or HEADER's region, compared with what would be written; a
// diff on standard output when they differ. OUT or HEADER is only read, but
// refused as an input all the same, as a write to it would be.
class Checked final : public Gathered {
 public:
  Checked(const std::string& name, bool header) : name_(name), header_(header) {}

  bool Prepare(const std::vector<std::string>& inputs, std::string& failure) override {
    std::string cause;
    if (header_) {
      if (!ReadHeader(name_, existing_, failure)) return false;
    } else if (!ReadExisting(name_, existing_, cause)) {
      failure = name_ + ": " + cause;
      return false;
    }
    if (!OutputFile::RefuseInputs(existing_.info, inputs, cause)) {
      failure = name_ + ": " + cause;
      return false;
    }
    return !header_ || FindRegion(name_, existing_, region_, failure);
  }
  std::string LineEnd() const override { return header_ ? std::string(region_.eol) : std::string(); }
  void AppendOpening(const ListingFrame& frame) override {
    if (header_) {
      AppendRegionOpening(gathered_, frame);
    } else {
      AppendListingOpening(gathered_, frame);
    }
  }
  void AppendClosing(const ListingFrame& frame) override {
    if (header_) {
      AppendRegionClosing(gathered_, frame);
    } else {
      AppendListingClosing(gathered_, frame);
    }
  }

  Ending Finish(std::string& failure) override {
    if (!Complete(name_, failure)) return Ending::kFailed;
    const std::string after =
        header_ ? WithRegion(existing_, region_, gathered_) : std::string(gathered_.data(), gathered_.size());
    const bool exists = existing_.info.kind != sys::FileKind::kMissing;
    if (exists && existing_.bytes == after) return Ending::kWritten;
    const std::string before = DiffFileLabel(name_, "");
    const std::string updated = DiffFileLabel(name_, "(declex)");
    std::string diff = UnifiedDiff(existing_.bytes, after, before, updated);
    if (diff.empty()) diff = "--- " + before + "\n+++ " + updated + "\n";  // a missing OUT, an empty output
    if (const int error = sys::WriteAll(sys::StandardOutput(), diff.data(), diff.size())) {
      failure = "standard output: " + sys::ErrorText(error);
      return Ending::kFailed;
    }
    return Ending::kStale;
  }

 private:
  const std::string name_;
  const bool header_;  // HEADER's region, else OUT whole
  Existing existing_;
  HeaderRegion region_;
};

}  // namespace

std::unique_ptr<Destination> ChooseDestination(const std::string& output, const std::string& header, bool check) {
  if (check) return std::make_unique<Checked>(header.empty() ? output : header, !header.empty());
  if (!header.empty()) return std::make_unique<Updated>(header);
  return std::make_unique<Streamed>(output);
}
