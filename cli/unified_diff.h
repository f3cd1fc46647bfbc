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

#endif  // DECLEX_UNIFIED_DIFF_H_
