// Where the command's output goes: standard output or OUT. The output is
// held in memory until the last input has been read, so that a failed read
// writes nothing anywhere, and goes out in large writes.
//
// An OUT that is a regular file is replaced only once the whole output is
// written: a new file in its folder (unnamed until complete where the
// system allows, so that nothing is left of it however the process ends)
// takes its place by a rename, keeping its mode and, where the process may
// set them, its owner and group. That file is made only once the last input
// has been read. An OUT that already holds exactly the output is not
// written at all. A symbolic link is followed, and its target replaced,
// unless a kernel that protects sticky folders would refuse it (see
// sys::Protection). An OUT that is no regular file (a device, a FIFO) is
// written in place. OUT is never one of the inputs (a character device
// excepted).
#ifndef DECLEX_OUTPUT_FILE_H_
#define DECLEX_OUTPUT_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "listing.h"
#include "system.h"

class OutputFile final : public ListingSink {
 public:
  OutputFile() = default;  // standard output until Open
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards the new file unless committed

  // Makes `name` the output. Refuses an empty name, a folder, an existing
  // file that the user may not write, a folder where no file may be made,
  // and what the protection of sticky folders refuses. False with `cause` set.
  bool Open(const std::string& name, std::string& cause);

  // OUT was read as `bytes` when it was `read` (--update): it is replaced
  // only while it is still that file with those bytes. `bytes` must outlive
  // Commit.
  void KeepUnlessChanged(const sys::FileInfo& read, std::string_view bytes);
  // After a failed Commit: OUT was no longer what was read, and is left as
  // it is.
  bool changed() const { return changed_; }

  // Before any input is opened: false with `cause` set when OUT is one of
  // the `inputs` ("-" is standard input), compared by the files' identity.
  bool RefuseInputs(const std::vector<std::string>& inputs, std::string& cause);
  // The same for `file`, which need not be opened for writing (--check).
  static bool RefuseInputs(const sys::FileInfo& file, const std::vector<std::string>& inputs, std::string& cause);

  // Every input has been read: from now on the output may go out.
  void Release();

  bool Append(const char* text, std::size_t length) override;
  // Before Release, the output is all held: what was appended after `size`
  // bytes may be dropped.
  std::size_t held() const { return buffer_.size(); }
  void Truncate(std::size_t size) {
    if (!released_ && size < buffer_.size()) buffer_.resize(size);
  }

  // Writes the rest and puts OUT in place. False with `cause` set.
  bool Commit(std::string& cause);

  // Has the signals that end the process remove a named new file first.
  static void RemoveTemporaryOnSignals();

 private:
  enum class Kind { kStandardOutput, kCreate, kReplace, kInPlace };

  bool Flush(std::string* cause);
  int CreateNew();
  int SameAsExisting(bool& same);
  bool StillAsRead() const;
  int PutInPlace();
  void Discard();

  Kind kind_ = Kind::kStandardOutput;
  std::string path_;  // OUT, its symbolic links followed
  sys::FileInfo existing_;  // what OUT was when opened
  std::string buffer_;
  bool released_ = false;
  sys::File file_ = sys::kNoFile;  // the new file, or OUT written in place
  bool unnamed_ = false;           // the new file has no name yet
  std::string temporary_;          // the new file's name while it has one
  int error_ = 0;                  // the first failed write
  bool keptUnlessChanged_ = false;
  sys::FileInfo read_;        // what OUT was when read
  std::string_view readBytes_;  // and what it held
  bool changed_ = false;
};

// Why `refused` refuses a name, for its message.
const char* DescribeRefusal(sys::Protection refused);

#endif  // DECLEX_OUTPUT_FILE_H_
