// The unified diff that `declex --check` shows: what would change, line by
// line, as `diff -u` writes it, so that `patch` can apply it. No platform
// dependency.
#ifndef DECLEX_UNIFIED_DIFF_H_
#define DECLEX_UNIFIED_DIFF_H_

#include <string>
#include <string_view>

// "--- `beforeName`", "+++ `afterName`", then the hunks that turn `before`
// into `after`, each with `context` unchanged lines around its changes. Lines
// end at LF and are compared byte for byte (a CR is part of its line); a last
// line without a line feed is followed by "\ No newline at end of file".
// Empty when the texts are equal.
//
// The edit script is the shortest one while it stays cheap to find; past a
// bound of work (texts that differ throughout, many thousands of lines) the
// lines between the first and the last difference make one change, which is
// still a correct diff.
std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view beforeName,
                        std::string_view afterName, int context = 3);

// A file's name for a "---" or "+++" line, as GNU diff writes it, so that
// patch takes any name: as it is, or, when it holds a blank, a double quote,
// a backslash or a control character, in double quotes with C escapes and
// then a tab. `note`, when not empty, follows: after a blank, or after that
// tab ("greet.h (declex)", "\"my h.h\"\t(declex)").
std::string DiffFileLabel(std::string_view name, std::string_view note);

#endif  // DECLEX_UNIFIED_DIFF_H_
