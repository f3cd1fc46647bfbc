#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Once released, the output goes out in blocks of this size.
constexpr std::size_t kWriteBlock = 1 << 20;
constexpr int kNameAttempts = 100;

std::string TemporaryName(const std::string& folder, int attempt) {
  return folder + ".declex-" + std::to_string(sys::ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& name, std::string& cause) {
  if (name.empty()) {
    cause = "the output file name is empty";
    return false;
  }
  path_ = name;
  int error = sys::DescribeName(name, existing_);
  if (error == 0 && existing_.kind == sys::FileKind::kFolder) error = EISDIR;
  // Every link on the way, a device's too, is one that the protection allows.
  std::string followed;
  sys::Protection refused = sys::Protection::kAllowed;
  if (error == 0) error = sys::FollowLinks(name, followed, refused);
  if (error != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  if (refused == sys::Protection::kForeignLink) {
    cause = DescribeRefusal(refused);
    return false;
  }
  // Written through the name as it is: /dev/stdout may name a pipe.
  if (existing_.kind != sys::FileKind::kMissing && existing_.kind != sys::FileKind::kRegular) {
    kind_ = Kind::kInPlace;
    return true;
  }
  if (refused != sys::Protection::kAllowed) {
    cause = DescribeRefusal(refused);
    return false;
  }
  // The target of a symbolic link is what gets replaced, or created when the
  // link dangles.
  path_ = followed;
  kind_ = existing_.kind == sys::FileKind::kRegular ? Kind::kReplace : Kind::kCreate;
  // A folder where no file can be made fails before any input is read.
  error = kind_ == Kind::kReplace ? sys::CheckWritable(path_) : sys::CheckFolder(sys::FolderOf(path_));
  if (error != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  return true;
}

void OutputFile::KeepUnlessChanged(const sys::FileInfo& read, std::string_view bytes) {
  keptUnlessChanged_ = true;
  read_ = read;
  readBytes_ = bytes;
}

bool OutputFile::RefuseInputs(const std::vector<std::string>& inputs, std::string& cause) {
  // A new OUT is no input.
  if (kind_ == Kind::kStandardOutput || kind_ == Kind::kCreate) return true;
  return RefuseInputs(existing_, inputs, cause);
}

bool OutputFile::RefuseInputs(const sys::FileInfo& file, const std::vector<std::string>& inputs,
                              std::string& cause) {
  // A character device (/dev/null) may be both.
  if (file.kind == sys::FileKind::kMissing || file.kind == sys::FileKind::kCharacterDevice) return true;
  for (const std::string& input : inputs) {
    sys::FileInfo info;
    const int error = input == "-" ? sys::DescribeFile(sys::StandardInput(), info) : sys::DescribeName(input, info);
    if (error == 0 && sys::SameFile(file, info)) {
      cause = "the output file is also an input; nothing is written";
      return false;
    }
  }
  return true;
}

void OutputFile::Release() { released_ = true; }

bool OutputFile::Append(const char* text, std::size_t length) {
  if (error_ != 0) return false;
  if (buffer_.capacity() < kWriteBlock) buffer_.reserve(kWriteBlock);  // no copies as it fills
  if (buffer_.size() + length > kWriteBlock && released_) Flush(nullptr);
  buffer_.append(text, length);
  return error_ == 0;
}

bool OutputFile::Flush(std::string* cause) {
  if (error_ == 0 && !buffer_.empty()) {
    if (kind_ == Kind::kStandardOutput) {
      error_ = sys::WriteAll(sys::StandardOutput(), buffer_.data(), buffer_.size());
    } else {
      if (file_ == sys::kNoFile) {
        error_ = kind_ == Kind::kInPlace ? sys::OpenForWriting(path_, file_) : CreateNew();
        if (error_ != 0) file_ = sys::kNoFile;
      }
      if (error_ == 0) error_ = sys::WriteAll(file_, buffer_.data(), buffer_.size());
    }
    buffer_.clear();
  }
  if (error_ != 0 && cause != nullptr) *cause = sys::ErrorText(error_);
  return error_ == 0;
}

// The file that takes OUT's place: unnamed where the system allows, else
// under a name of its own beside OUT, published for the signals to remove.
int OutputFile::CreateNew() {
  const std::string folder = sys::FolderOf(path_);
  if (sys::CreateUnnamed(folder, file_) == 0) {
    unnamed_ = true;
  } else {
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
      temporary_ = TemporaryName(folder, attempt);
      sys::Publish(temporary_);
      error = sys::CreateExclusive(temporary_, file_);
      if (error != 0) {
        sys::Withdraw();
        temporary_.clear();
        file_ = sys::kNoFile;
      }
    }
    if (error != 0) return error;
  }
  // The file that it replaces lends it its owner and mode before it holds
  // anything.
  if (kind_ == Kind::kReplace) sys::TakeOwnerAndMode(file_, existing_);
  return 0;
}

// Whether OUT already holds exactly what was written: the buffer, or the new
// file when the output went there early.
int OutputFile::SameAsExisting(bool& same) {
  same = false;
  sys::File existing = sys::kNoFile;
  if (sys::OpenForReading(path_, existing) != 0) return 0;  // gone: replaced as new
  int error = file_ != sys::kNoFile ? sys::Rewind(file_) : 0;
  constexpr std::size_t kCompareBlock = 64 * 1024;
  static char old[kCompareBlock];
  static char fresh[kCompareBlock];
  std::size_t offset = 0;
  while (error == 0) {
    std::size_t got = 0;
    std::size_t wanted = 0;
    const char* expected = fresh;
    error = sys::ReadFull(existing, old, kCompareBlock, got);
    if (error == 0 && file_ != sys::kNoFile) {
      error = sys::ReadFull(file_, fresh, kCompareBlock, wanted);
    } else {
      wanted = std::min(kCompareBlock, buffer_.size() - offset);
      expected = buffer_.data() + offset;
    }
    if (error != 0 || got != wanted || std::memcmp(old, expected, got) != 0) break;
    if (got == 0) {
      same = true;
      break;
    }
    offset += got;
  }
  sys::Close(existing);
  return error;
}

// Whether OUT is still the file that was read, with the bytes read: the
// same file, size and time, and the same bytes, since two writes within one
// tick of the clock leave the same time.
bool OutputFile::StillAsRead() const {
  sys::FileInfo now;
  if (sys::DescribeName(path_, now) != 0 || !sys::SameFile(now, read_) || now.size != read_.size ||
      now.modified != read_.modified) {
    return false;
  }
  sys::File file = sys::kNoFile;
  if (sys::OpenForReading(path_, file) != 0) return false;
  bool same = sys::DescribeFile(file, now) == 0 && sys::SameFile(now, read_);
  static char block[64 * 1024];
  for (std::size_t offset = 0; same;) {
    std::size_t got = 0;
    if (sys::ReadFull(file, block, sizeof block, got) != 0 || got > readBytes_.size() - offset ||
        std::memcmp(block, readBytes_.data() + offset, got) != 0) {
      same = false;
    } else if (got == 0) {
      same = offset == readBytes_.size();
      break;
    }
    offset += got;
  }
  sys::Close(file);
  return same;
}

// Gives the complete, flushed new file OUT's name.
int OutputFile::PutInPlace() {
  if (const int error = sys::Sync(file_)) return error;
  if (unnamed_) {
    // A new OUT gets its name at once; one that exists is replaced through a
    // name beside it, taken only now.
    int error = kind_ == Kind::kCreate ? sys::NameUnnamed(file_, path_) : EEXIST;
    if (error == 0) {
      unnamed_ = false;
      return sys::Close(std::exchange(file_, sys::kNoFile));
    }
    const std::string folder = sys::FolderOf(path_);
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
      temporary_ = TemporaryName(folder, attempt);
      sys::Publish(temporary_);
      error = sys::NameUnnamed(file_, temporary_);
      if (error != 0) {
        sys::Withdraw();
        temporary_.clear();
      }
    }
    if (error != 0) return error;
    unnamed_ = false;
  }
  if (const int error = sys::Close(std::exchange(file_, sys::kNoFile))) return error;
  // As late as it can be: what another writer saved meanwhile stays.
  if (keptUnlessChanged_ && !StillAsRead()) {
    changed_ = true;
    return ECANCELED;
  }
  if (const int error = sys::RenameOver(temporary_, path_)) return error;
  sys::Withdraw();
  temporary_.clear();
  return 0;
}

bool OutputFile::Commit(std::string& cause) {
  if (kind_ == Kind::kReplace) {
    // An unchanged OUT keeps its time and inode: nothing is written to it.
    if (error_ == 0 && file_ != sys::kNoFile) Flush(&cause);
    bool same = false;
    if (error_ == 0) error_ = SameAsExisting(same);
    if (error_ == 0 && same) {
      Discard();
      return true;
    }
  }
  if (!Flush(&cause)) return false;
  switch (kind_) {
    case Kind::kStandardOutput:
      return true;
    case Kind::kInPlace:
      if (file_ != sys::kNoFile) error_ = sys::Close(std::exchange(file_, sys::kNoFile));
      break;
    case Kind::kCreate:
    case Kind::kReplace:
      if (file_ == sys::kNoFile) error_ = CreateNew();  // an empty output
      if (error_ == 0) error_ = PutInPlace();
      break;
  }
  if (error_ != 0) {
    cause = sys::ErrorText(error_);
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (file_ != sys::kNoFile) sys::Close(std::exchange(file_, sys::kNoFile));
  unnamed_ = false;
  if (!temporary_.empty()) {
    sys::Remove(temporary_);
    sys::Withdraw();
    temporary_.clear();
  }
}

void OutputFile::RemoveTemporaryOnSignals() { sys::RemovePublishedOnSignals(); }

const char* DescribeRefusal(sys::Protection refused) {
  switch (refused) {
    case sys::Protection::kForeignLink:
      return "not followed: a symbolic link in a sticky folder that others may write, owned by neither this user "
             "nor the folder's owner";
    case sys::Protection::kForeignFile:
      return "not replaced: a file in a sticky folder that others may write, owned by neither this user nor the "
             "folder's owner";
    case sys::Protection::kAllowed:
      break;
  }
  return "refused";
}
