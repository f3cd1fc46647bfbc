// The command's options: what the arguments ask for, and the parser that
// reads them, with the conventions of command-line tools (unique prefixes
// of long options, "--name=VALUE" and "--name VALUE", "-o OUT" and "-oOUT").
#ifndef DECLEX_CLI_OPTIONS_H_
#define DECLEX_CLI_OPTIONS_H_

#include <string>
#include <vector>

#include "decide.h"

constexpr int kExitFailure = 2;

// A name given with -D (defined, with its value) or -U (undefined).
struct NameGiven {
  std::string name;
  bool defined = true;
  declex::PreprocessorValue value;
};

struct Options {
  std::vector<std::string> inputs;  // "-": standard input
  std::string output;               // empty: standard output
  bool haveOutput = false;
  std::string guard;
  std::string eol;  // empty: that of the first input
  bool reports = false;
  bool noStatic = false;
  bool externC = false;
  bool conditions = false;
  bool variables = false;  // the objects defined at file scope too
  bool comments = false;  // each prototype under the comment that documents its definition
  std::string update;  // --update: the hand-written header whose region is kept
  bool check = false;
  unsigned jobs = 0;  // the threads of a reading in parts; 0: the processors available
  std::vector<NameGiven> names;  // in the order given: the last one for a name holds
};

// Reads the arguments into `options`; returns -1 to go on, else the exit
// status (0 after --help and --version, 2 after an error, told on standard
// error).
int ParseArguments(int argc, char** argv, Options& options);

#endif  // DECLEX_CLI_OPTIONS_H_
