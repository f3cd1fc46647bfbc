// Where the command's output goes: standard output or OUT. The output is
// held in memory until the last input has been read, so that a failed read
// writes nothing anywhere, and goes out in large writes.
//
// An OUT that is a regular file is replaced only once the whole output is
// written: a temporary file beside it is renamed over it, keeping its mode
// and, where the process may set them, its owner and group. An OUT that
// already holds exactly the output is not written at all. A symbolic link is
// followed, and its target replaced. An OUT that is no regular file (a
// device, a FIFO) is written in place. OUT is never one of the inputs.
#ifndef DECLEX_OUTPUT_FILE_H_
#define DECLEX_OUTPUT_FILE_H_

#include <string>
#include <vector>

#include "listing.h"

class OutputFile final : public ListingSink {
 public:
  OutputFile() = default;  // standard output until Open
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards the temporary file unless committed

  // Makes `name` the output. Refuses an empty name, a folder, and an
  // existing file that the user may not write. False with `cause` set.
  bool Open(const std::string& name, std::string& cause);

  // Notes the input read from `fd` (its `size` bytes are at `bytes`), which
  // OUT must not be.
  void AddInput(int fd, const char* bytes, std::size_t size);
  // Every input has been read: from now on the output may go out. False
  // with `cause` set when OUT is one of the inputs.
  bool Release(std::string& cause);

  bool Append(const char* text, std::size_t length) override;

  // Writes the rest and puts OUT in place. False with `cause` set.
  bool Commit(std::string& cause);

  // Removes the temporary file when SIGINT, SIGTERM or SIGHUP ends the run.
  static void RemoveTemporaryOnSignals();

 private:
  enum class Kind { kStandardOutput, kCreate, kReplace, kInPlace };
  struct Identity {
    unsigned long long device;
    unsigned long long file;
  };
  // An input file whose identity the system does not tell (standard input
  // under Wine): OUT with the same bytes is taken to be it.
  struct Content {
    std::size_t size;
    unsigned long long hash;
  };

  static bool IdentityOf(int fd, Identity& identity, bool& isFile);
  bool Flush(std::string* cause);
  bool CreateTemporary();
  bool SameAsExisting(bool& same);
  bool FinishTemporary();
  void Discard();

  Kind kind_ = Kind::kStandardOutput;
  std::string path_;  // OUT, its symbolic links followed
  std::vector<Identity> inputs_;
  std::vector<Content> unknownInputs_;
  std::string buffer_;
  bool released_ = false;
  int fd_ = -1;               // the temporary file, or OUT written in place
  std::string temporary_;
  int error_ = 0;             // the first failed write
  // An existing OUT's mode and owner, kept by the replace.
  unsigned mode_ = 0;
  long long owner_ = -1;
  long long group_ = -1;
};

#endif  // DECLEX_OUTPUT_FILE_H_
