/*
 * Turns the argument vector into an Options in one pass from left to right, then checks which
 * options may stand together. For each option, ParseArguments finds its entry in one table by long
 * name or letter, settles its value, and hands both to Take, which checks the value and stores it.
 * FindLong and the Take functions write their own error message, so the caller only returns the
 * failure status. Checks on pairs of options wait until the pass is over, because options may come
 * in any order.
 */
#include "options.h"

#include <cstdio>
#include <string_view>

#include "listing.h"
#include "system.h"

namespace {

// Nothing ties this text to kOptionTable: an option that is added, renamed or given another
// default has to be changed in both.
const char kUsageText[] =
    "Usage: declex [OPTION]... [FILE]...\n"
    "  or:  declex --update=HEADER [OPTION]... [FILE]...\n"
    "Write the include file for the C source FILEs: an include guard around one\n"
    "prototype for every function that they define, in the order given.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Long options may be shortened to any unique prefix (--no-stat).\n"
    "  -o, --output=OUT       write to OUT instead of standard output; OUT is\n"
    "                         replaced only once the whole output is written, and\n"
    "                         not at all when it already holds it\n"
    "      --guard=NAME       name the include guard NAME (a macro name); by\n"
    "                         default it comes from OUT's file name, else from the\n"
    "                         first FILE's (src/my-util.c gives MY_UTIL_H_), else\n"
    "                         it is FOO_H_\n"
    "      --eol=crlf|lf      line ends of the output; by default those of the\n"
    "                         first input: LF when its first line ends with a bare\n"
    "                         LF, else CR LF\n"
    "      --no-static        leave out the functions declared static\n"
    "      --extern-c         put the prototypes inside extern \"C\" for C++ callers\n"
    "      --conditions       read every branch of the preprocessor conditionals\n"
    "                         and put each prototype under the conditions of its\n"
    "                         definition\n"
    "      --variables        declare the objects defined at file scope too, each\n"
    "                         extern and without its initializer, where its\n"
    "                         semicolon stands\n"
    "      --comments         write above each prototype the comment that\n"
    "                         documents its definition: the block comment, or the\n"
    "                         run of line comments, on the lines right above it\n"
    "      --reports          write one line per function instead: the line of its\n"
    "                         opening brace, counted from 0, a tab and its header\n"
    "                         (with several FILEs, the FILE's name and a tab first)\n"
    "      --update=HEADER    keep the prototypes of a hand-written HEADER current:\n"
    "                         replace the lines between its declex:begin and\n"
    "                         declex:end comment lines, and keep every other byte\n"
    "      --check            write nothing; exit 1 with a unified diff on standard\n"
    "                         output when OUT or HEADER does not hold what would be\n"
    "                         written\n"
    "  -D NAME[=VALUE]        take NAME as defined, as VALUE (an integer, 1 by\n"
    "                         default), and decide the conditionals that this\n"
    "                         settles; the others are read as written\n"
    "  -U NAME                take NAME as undefined, likewise\n"
    "  -j, --jobs=N           the threads of a reading in parts; by default the\n"
    "                         processors available; 1 reads in one go\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "A warning on standard error names the file and the line (counted from 1) of a\n"
    "comment, literal or function body that the text does not close, and of braces\n"
    "that do not balance: the functions after it may be missing. The output is\n"
    "written all the same.\n"
    "\n"
    "Exit status: 0 on success (warnings included), 2 on any error; then nothing is\n"
    "written. With --check, 1 when OUT or HEADER is not up to date.\n"
    "\n"
    "Full documentation: man declex\n";

// DECLEX_VERSION must expand to a string literal, since the compiler joins it with its neighbours.
const char kVersionText[] =
    "declex " DECLEX_VERSION "\n"
    "Copyright (C) 2026 The declex authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// What an option is, apart from how it is spelled. The switch in Take lists every value and has no
// default, so a compiler that checks switches over enumerations can point out one that was
// forgotten.
enum class Name {
  kOutput, kGuard, kEol, kNoStatic, kExternC, kConditions, kVariables, kComments, kReports, kUpdate, kCheck, kJobs,
  kDefine, kUndefine, kHelp, kVersion
};

// An entry without a long name can be reached by its letter alone, so code that handles an
// argument typed with two dashes may use longName without a test for null.
struct OptionEntry {
  Name name;
  const char* longName;  // without the dashes; null: none
  char shortName;        // '\0': none
  bool takesValue;
};

// The order matters only for the message about an ambiguous prefix, which lists its candidates as
// they stand here.
constexpr OptionEntry kOptionTable[] = {
    {Name::kOutput, "output", 'o', true},       {Name::kGuard, "guard", '\0', true},
    {Name::kEol, "eol", '\0', true},            {Name::kNoStatic, "no-static", '\0', false},
    {Name::kExternC, "extern-c", '\0', false},  {Name::kConditions, "conditions", '\0', false},
    {Name::kVariables, "variables", '\0', false},
    {Name::kReports, "reports", '\0', false},   {Name::kUpdate, "update", '\0', true},
    {Name::kCheck, "check", '\0', false},       {Name::kJobs, "jobs", 'j', true},
    {Name::kComments, "comments", '\0', false},
    {Name::kHelp, "help", 'h', false},          {Name::kVersion, "version", 'V', false},
    {Name::kDefine, nullptr, 'D', true},        {Name::kUndefine, nullptr, 'U', true},
};

void Fail(const std::string& name, const std::string& cause) {
  sys::WriteError("declex: " + name + ": " + cause + "\n");
}

// The option that `typed` names: itself, or the one option that it begins.
// Null after an error, which it tells.
const OptionEntry* FindLong(std::string_view typed) {
  // Holds the latest match, so it is the answer only when `matches` ends at 1.
  const OptionEntry* found = nullptr;
  std::string candidates;
  int matches = 0;
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.longName == nullptr) continue;
    const std::string_view name = entry.longName;
    // A full name wins at once, so an option stays reachable even if a longer name that begins
    // with it joins the table.
    if (name == typed) return &entry;
    // "con" begins only "conditions" and is taken for it; "co" begins "comments" too and is
    // ambiguous. An empty name, as in "--=x", would begin every entry, so it is kept out and ends
    // as unknown.
    if (!typed.empty() && name.compare(0, typed.size(), typed) == 0) {
      found = &entry;
      ++matches;
      candidates += (matches == 1 ? "--" : ", --") + std::string(name);
    }
  }
  if (matches == 1) return found;
  const std::string shown = "--" + std::string(typed);
  if (matches == 0) {
    Fail(shown, "unknown option (see declex --help)");
  } else {
    Fail(shown, "ambiguous option; could be " + candidates);
  }
  return nullptr;
}

// The letter must not be '\0', which would match the first entry that has none. ParseArguments
// passes the second character of an argument at least two long, which is never the terminator.
// Null comes back without a message: the caller writes it.
const OptionEntry* FindShort(char letter) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.shortName == letter) return &entry;
  }
  return nullptr;
}

// Flushing here lets a failed write of buffered text still reach the exit status; at the end of
// the process it would go unnoticed.
bool WriteOut(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0;
}

// A name that -D or -U may give: a macro name other than "defined".
bool TakeName(const std::string& shown, const std::string& name) {
  // "defined" is the operator of #if, and the C standard forbids it as a macro name.
  if (!IsIdentifier(name) || !IsMacroName(name) || name == "defined") {
    Fail(shown, "'" + name + "' is not a macro name");
    return false;
  }
  return true;
}

// An integer, as a #if reads it: a literal with its suffixes, with a sign.
bool TakeValue(const std::string& shown, const std::string& text, declex::PreprocessorValue& value) {
  std::string_view literal = text;
  const bool negative = !literal.empty() && literal[0] == '-';
  // Shortens the view alone: `text` keeps its sign for the message. At most one sign is taken off.
  if (!literal.empty() && (literal[0] == '-' || literal[0] == '+')) literal.remove_prefix(1);
  if (!declex::ParseIntegerLiteral(literal, value)) {
    Fail(shown, "'" + text + "' is not an integer");
    return false;
  }
  // The literal was parsed without its sign, so -2 arrives here as 2 and becomes 0 - 2.
  if (negative) value.bits = 0 - value.bits;
  return true;
}

// Takes the option's value; false after an error, which it tells.
bool Take(const OptionEntry& entry, const std::string& shown, const std::string& value, Options& options) {
  // A value is stored only after it passes its checks. An option given twice keeps its later
  // value, except -D and -U, which add to a list.
  switch (entry.name) {
    case Name::kOutput:
      if (value.empty()) {
        Fail(shown, "the output file name is empty");
        return false;
      }
      // "-o -" puts both fields back to their defaults, and so also cancels an earlier "-o OUT".
      options.output = value == "-" ? std::string() : value;
      options.haveOutput = value != "-";
      return true;
    case Name::kGuard:
      if (!IsIdentifier(value)) {
        Fail(shown, "'" + value + "' is not a C identifier");
        return false;
      }
      if (IsKeyword(value)) {
        Fail(shown, "'" + value + "' is a C or C++ keyword");
        return false;
      }
      if (!IsMacroName(value)) {
        Fail(shown, "'" + value + "' cannot name a macro");
        return false;
      }
      options.guard = value;
      return true;
    case Name::kEol:
      if (value != "crlf" && value != "lf") {
        Fail(shown, "'" + value + "' is neither crlf nor lf");
        return false;
      }
      options.eol = value == "crlf" ? "\r\n" : "\n";
      return true;
    case Name::kUpdate:
      if (value.empty() || value == "-") {
        Fail(shown, value.empty() ? "the header file name is empty" : "the header must be a file, not standard input");
        return false;
      }
      options.update = value;
      return true;
    case Name::kJobs: {
      unsigned jobs = 0;
      for (const char c : value) {
        // The bound is tested before each multiplication, so `jobs` never exceeds 99999 and cannot
        // overflow. With "123456" the loop gives up at the 6, where `jobs` is 12345. A stray
        // character resets the count, so that "4x" does not pass as 4.
        if (c < '0' || c > '9' || jobs > 9999) {
          jobs = 0;
          break;
        }
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
      }
      // Also catches what the loop lets through: an empty value or "0" leaves 0, and "12345" ends
      // before the bound in the loop is tested again. Leading zeros are accepted: "007" gives 7.
      if (jobs == 0 || jobs > 9999) {
        Fail(shown, "'" + value + "' is not a number of threads from 1 to 9999");
        return false;
      }
      options.jobs = jobs;
      return true;
    }
    case Name::kDefine: {
      NameGiven given;
      const std::size_t equals = value.find('=');
      // Without a '=', `equals` is npos and the whole value is the name, defined as 1. "A=" is
      // different: its empty text goes to TakeValue as an integer to read.
      given.name = value.substr(0, equals);
      given.value.bits = 1;
      if (!TakeName(shown, given.name)) return false;
      if (equals != std::string::npos && !TakeValue(shown, value.substr(equals + 1), given.value)) return false;
      options.names.push_back(given);
      return true;
    }
    case Name::kUndefine: {
      if (!TakeName(shown, value)) return false;
      NameGiven given;
      given.name = value;
      given.defined = false;
      // Shares one list with -D, in argument order, so that "-D A -U A" leaves A undefined.
      options.names.push_back(given);
      return true;
    }
    case Name::kNoStatic: options.noStatic = true; return true;
    case Name::kExternC: options.externC = true; return true;
    case Name::kConditions: options.conditions = true; return true;
    case Name::kVariables: options.variables = true; return true;
    case Name::kComments: options.comments = true; return true;
    case Name::kReports: options.reports = true; return true;
    case Name::kCheck: options.check = true; return true;
    // ParseArguments answers these two before it would call Take.
    case Name::kHelp:
    case Name::kVersion: return true;
  }
  return true;
}

}  // namespace

// The first error ends the pass, and `options` may then be partly filled.
int ParseArguments(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  bool haveStandardInput = false;
  bool outputGiven = false;  // -o -, too
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An argument shorter than two characters is an input: "-" for standard input, but an empty
    // string as well. After "--" everything is an input, and "-" still means standard input.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg == "-") {
        if (haveStandardInput) {
          Fail(arg, "standard input can be read only once");
          return kExitFailure;
        }
        haveStandardInput = true;
      }
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=VALUE" and "--name VALUE" alike; "-o OUT" and "-oOUT".
    const OptionEntry* entry = nullptr;
    std::string value;
    bool haveValue = false;
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // Only the first '=' divides: "--guard=A=B" has it at index 7, so the name is the 5
      // characters from index 2, "guard", and the value is "A=B".
      entry = FindLong(std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (entry == nullptr) return kExitFailure;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        // Kept apart from the value itself, since "--output=" gives an empty one: the next
        // argument must not be taken in its place.
        haveValue = true;
      }
    } else {
      entry = FindShort(arg[1]);
      // Letters cannot be grouped: "-hV" is refused because -h takes no value, while in "-oV" the
      // rest is the value.
      if (entry == nullptr || (arg.size() > 2 && !entry->takesValue)) {
        Fail(arg, "unknown option (see declex --help)");
        return kExitFailure;
      }
      if (arg.size() > 2) {
        value = arg.substr(2);
        haveValue = true;
      }
    }
    // Messages name the option as written in full.
    const std::string shown = arg[1] == '-' ? "--" + std::string(entry->longName) : std::string("-") + entry->shortName;
    if (entry->takesValue && !haveValue) {
      if (i + 1 >= argc) {
        Fail(shown, "missing value (see declex --help)");
        return kExitFailure;
      }
      // The next argument is taken whatever it looks like, which makes "-o -" work; "-o --check"
      // likewise writes to a file named "--check".
      value = argv[++i];
    } else if (!entry->takesValue && haveValue) {
      Fail(shown, "takes no value (see declex --help)");
      return kExitFailure;
    }
    // Ends the pass at once: later arguments are not looked at, but an error in an earlier one has
    // already won.
    if (entry->name == Name::kHelp) return WriteOut(kUsageText) ? 0 : kExitFailure;
    if (entry->name == Name::kVersion) return WriteOut(kVersionText) ? 0 : kExitFailure;
    if (entry->name == Name::kOutput) outputGiven = true;
    if (!Take(*entry, shown, value, options)) return kExitFailure;
  }
  if (options.inputs.empty()) options.inputs.push_back("-");
  // Take refuses an empty header name, so an empty `update` means that the option was not given.
  // `outputGiven` is needed because "-o -" leaves no trace in `options`.
  if (!options.update.empty()) {
    // The header is the output, keeps its own guard, and holds prototypes.
    const char* clash = outputGiven ? "-o" : !options.guard.empty() ? "--guard" : options.reports ? "--reports" : nullptr;
    if (clash != nullptr) {
      Fail("--update", std::string("cannot go with ") + clash);
      return kExitFailure;
    }
  }
  if (options.comments && options.reports) {
    // A report is one line per function, for scripts.
    Fail("--comments", "cannot go with --reports");
    return kExitFailure;
  }
  // "-o -" does not count as an output here, as it leaves `haveOutput` false.
  if (options.check && !options.haveOutput && options.update.empty()) {
    Fail("--check", "needs -o OUT or --update=HEADER to compare with");
    return kExitFailure;
  }
  return -1;
}
