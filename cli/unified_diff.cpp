#include "unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// The search for the shortest edit script takes time in the lines times the
// edits, and keeps a row per edit: past either bound it gives up.
constexpr int kMaxEdits = 1500;
constexpr long long kMaxWork = 30000000;

// The lines of `text`, each with its line feed (the last may have none).
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Myers' greedy search over the lines a[0, n) and b[0, m), given as numbers
// that are equal for equal lines: marks the lines that the shortest edit
// script deletes from a and inserts from b. False, marking nothing, when the
// search goes past its bounds.
bool MarkShortestScript(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& deleted,
                        std::vector<char>& inserted) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int most = std::min(n + m, kMaxEdits);
  // v[k + offset]: the furthest x on diagonal k (x - y) so far.
  const int offset = most + 1;
  std::vector<int> v(static_cast<std::size_t>(2 * most + 3), 0);
  // Before step d, v[-d - 1 .. d + 1] is kept for the way back.
  std::vector<std::vector<int>> trace;
  long long work = 0;
  int edits = -1;
  for (int d = 0; d <= most && edits < 0; ++d) {
    trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
    for (int k = -d; k <= d; k += 2) {
      const auto at = static_cast<std::size_t>(k + offset);
      int x = k == -d || (k != d && v[at - 1] < v[at + 1]) ? v[at + 1] : v[at - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
        ++work;
      }
      v[at] = x;
      if (x >= n && y >= m) {
        edits = d;
        break;
      }
      ++work;
    }
    if (work > kMaxWork) return false;
  }
  if (edits < 0) return false;
  int x = n;
  int y = m;
  for (int d = edits; d > 0; --d) {
    const std::vector<int>& before = trace[static_cast<std::size_t>(d)];
    // before[k + d + 1] is v[k] as it stood before step d.
    auto at = [&](int k) { return before[static_cast<std::size_t>(k + d + 1)]; };
    const int k = x - y;
    const int previousK = k == -d || (k != d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const int previousX = at(previousK);
    const int previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      --x;
      --y;
    }
    if (x == previousX) {
      inserted[static_cast<std::size_t>(previousY)] = 1;
    } else {
      deleted[static_cast<std::size_t>(previousX)] = 1;
    }
    x = previousX;
    y = previousY;
  }
  return true;
}

// Slides the runs of changed lines of one text as diff does, so that a
// change among repeated lines shows where diff shows it: each run moves back
// while the line before it equals its last line (merging with the runs
// before it), then forward while its first line equals the line after it
// (merging with those after it), and then back to the last place where it
// faces a run of changes in the other text, if it passed one. `changed` and
// `otherChanged` hold a 0 before and after the lines' flags.
void ShiftRuns(const std::vector<std::string_view>& lines, char* changed, const char* otherChanged) {
  const long end = static_cast<long>(lines.size());
  auto same = [&](long x, long y) { return lines[static_cast<std::size_t>(x)] == lines[static_cast<std::size_t>(y)]; };
  long i = 0;
  long j = 0;
  for (;;) {
    while (i < end && !changed[i]) {
      while (otherChanged[j++]) continue;
      ++i;
    }
    if (i == end) break;
    long start = i;
    while (changed[++i]) continue;
    while (otherChanged[j]) ++j;
    long length = 0;
    long facing = end;
    do {
      length = i - start;
      while (start > 0 && same(start - 1, i - 1)) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (changed[start - 1]) --start;
        while (otherChanged[--j]) continue;
      }
      facing = otherChanged[j - 1] ? i : end;
      while (i != end && same(start, i)) {
        changed[start++] = 0;
        changed[i++] = 1;
        while (changed[i]) ++i;
        while (otherChanged[++j]) facing = i;
      }
    } while (length != i - start);
    while (facing < i) {
      changed[--start] = 1;
      changed[--i] = 0;
      while (otherChanged[--j]) continue;
    }
  }
}

// One run of changed lines: a[a0, a1) deleted, b[b0, b1) inserted.
struct Change {
  std::size_t a0, a1, b0, b1;
};

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line.data(), line.size());
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// A hunk's range as diff -u writes it: "START,COUNT", only "START" for one
// line, and the line before it with ",0" for none.
void AppendRange(std::string& out, std::size_t start, std::size_t count) {
  if (count == 1) {
    out += std::to_string(start + 1);
  } else {
    out += std::to_string(count == 0 ? start : start + 1);
    out += ',';
    out += std::to_string(count);
  }
}

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view beforeName,
                        std::string_view afterName, int context) {
  if (before == after) return std::string();
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const auto lines = static_cast<std::size_t>(context < 0 ? 0 : context);

  // The lines that both share at the start and at the end are no change.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;

  // The flags of the changed lines, with a 0 before and after them.
  std::vector<char> deletedFlags(a.size() + 2, 0);
  std::vector<char> insertedFlags(b.size() + 2, 0);
  char* const deleted = deletedFlags.data() + 1;
  char* const inserted = insertedFlags.data() + 1;
  {
    // The lines in between as numbers, equal for equal lines.
    std::unordered_map<std::string_view, int> numbers;
    const auto middle = [&](const std::vector<std::string_view>& text) {
      std::vector<int> result;
      result.reserve(text.size() - head - tail);
      for (std::size_t i = head; i < text.size() - tail; ++i) {
        result.push_back(numbers.emplace(text[i], static_cast<int>(numbers.size())).first->second);
      }
      return result;
    };
    const std::vector<int> middleA = middle(a);
    const std::vector<int> middleB = middle(b);
    std::vector<char> middleDeleted(middleA.size(), 0);
    std::vector<char> middleInserted(middleB.size(), 0);
    if (!MarkShortestScript(middleA, middleB, middleDeleted, middleInserted)) {
      std::fill(middleDeleted.begin(), middleDeleted.end(), 1);
      std::fill(middleInserted.begin(), middleInserted.end(), 1);
    }
    std::copy(middleDeleted.begin(), middleDeleted.end(), deleted + head);
    std::copy(middleInserted.begin(), middleInserted.end(), inserted + head);
  }
  ShiftRuns(a, deleted, inserted);
  ShiftRuns(b, inserted, deleted);

  // The runs of changes, in order; the lines between them pair up one to one.
  std::vector<Change> changes;
  for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
    if (i < a.size() && j < b.size() && !deleted[i] && !inserted[j]) {
      ++i;
      ++j;
      continue;
    }
    Change change{i, i, j, j};
    while (change.a1 < a.size() && deleted[change.a1]) ++change.a1;
    while (change.b1 < b.size() && inserted[change.b1]) ++change.b1;
    changes.push_back(change);
    i = change.a1;
    j = change.b1;
  }

  std::string out = "--- ";
  out.append(beforeName.data(), beforeName.size());
  out += "\n+++ ";
  out.append(afterName.data(), afterName.size());
  out += '\n';
  // Changes whose contexts touch or overlap share a hunk.
  for (std::size_t first = 0; first < changes.size();) {
    std::size_t last = first;
    while (last + 1 < changes.size() && changes[last + 1].a0 - changes[last].a1 <= 2 * lines) ++last;
    const std::size_t a0 = changes[first].a0 - std::min(changes[first].a0, lines);
    const std::size_t b0 = changes[first].b0 - (changes[first].a0 - a0);
    const std::size_t a1 = std::min(a.size(), changes[last].a1 + lines);
    const std::size_t b1 = changes[last].b1 + (a1 - changes[last].a1);
    out += "@@ -";
    AppendRange(out, a0, a1 - a0);
    out += " +";
    AppendRange(out, b0, b1 - b0);
    out += " @@\n";
    std::size_t i = a0;
    for (std::size_t c = first; c <= last; ++c) {
      for (; i < changes[c].a0; ++i) AppendLine(out, ' ', a[i]);
      for (std::size_t k = changes[c].a0; k < changes[c].a1; ++k) AppendLine(out, '-', a[k]);
      for (std::size_t k = changes[c].b0; k < changes[c].b1; ++k) AppendLine(out, '+', b[k]);
      i = changes[c].a1;
    }
    for (; i < a1; ++i) AppendLine(out, ' ', a[i]);
    first = last + 1;
  }
  return out;
}

std::string DiffFileLabel(std::string_view name, std::string_view note) {
  bool quoted = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    quoted = quoted || byte <= ' ' || byte == 0x7F || c == '"' || c == '\\';
  }
  std::string label;
  if (!quoted) {
    label.assign(name.data(), name.size());
    if (!note.empty()) label.append(" ").append(note.data(), note.size());
    return label;
  }
  label += '"';
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const char* const escapes = "\a\b\t\n\v\f\r";
    const char* const letters = "abtnvfr";
    if (c == '"' || c == '\\') {
      label += '\\';
      label += c;
    } else if (const char* escape = byte != 0 ? std::strchr(escapes, c) : nullptr) {
      label += '\\';
      label += letters[escape - escapes];
    } else if (byte < ' ' || byte == 0x7F) {
      label += '\\';
      label += static_cast<char>('0' + (byte >> 6));
      label += static_cast<char>('0' + ((byte >> 3) & 7));
      label += static_cast<char>('0' + (byte & 7));
    } else {
      label += c;
    }
  }
  label += "\"\t";
  label.append(note.data(), note.size());
  return label;
}
