// An output file that replaces its target only once it is complete: the text
// goes to a temporary file in the target's folder, which is then renamed over
// the target. On failure the target keeps its old content and nothing is left.
#ifndef DECLEX_OUTPUT_FILE_H_
#define DECLEX_OUTPUT_FILE_H_

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards the temporary file unless committed

  // Creates the temporary file beside `target`. False with errno set.
  bool Open(const std::string& target);
  std::FILE* stream() const { return stream_; }
  // Flushes, closes and renames over the target. False with errno set; the
  // temporary file is then gone.
  bool Commit();

 private:
  void Discard();

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

#endif  // DECLEX_OUTPUT_FILE_H_
