#!/usr/bin/env bash
# Checks the listing of C sources against what gcc sees defined in them:
# - every listing line that names a function gcc sees defined must compile
#   with no error and no conflicting-types warning, both placed right before
#   its definition (the whole listing at once, pedantic, since GNU C lets a
#   prototype override an old-style definition's promotions) and appended
#   to the source (where gcc compares it with the definition before it);
# - every function gcc sees defined must be named by the listing, unless its
#   definition lies in a branch of a conditional group that is not the first
#   live one (the listing reads only those).
# Usage: tools/check-old-style.sh [-v] FILE.c|FOLDER...
#   CHECK_CFLAGS: more gcc options (for instance -I or -D); the file's own
#   folder is always searched for includes. DECLEX: the command to check
#   (default build/native/declex). Files that gcc cannot compile as they are
#   are skipped and counted. Exits 1 when any check fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
declex=${DECLEX:-$here/build/native/declex}
verbose=0
if [ "${1:-}" = "-v" ]; then verbose=1; shift; fi
if [ $# -eq 0 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
[ -x "$declex" ] || { echo "check-old-style: $declex: not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$@" -name '*.c' -type f | sort > "$work/files"

DECLEX_CMD=$declex WORK=$work VERBOSE=$verbose CFLAGS_EXTRA=${CHECK_CFLAGS:-} python3 - <<'PY'
import os, re, shlex, subprocess, sys

declex = os.environ["DECLEX_CMD"]
work = os.environ["WORK"]
verbose = os.environ["VERBOSE"] == "1"
extra = shlex.split(os.environ["CFLAGS_EXTRA"])
files = open(os.path.join(work, "files")).read().split()

def gcc(path, *options, source=None):
    folder = os.path.dirname(os.path.abspath(source or path))
    return subprocess.run(["gcc", "-fsyntax-only", "-I", folder, *extra, *options, path],
                          capture_output=True, text=True)

# Names of the functions that a header or a prototype names: identifiers
# followed by a parenthesis that does not open a declarator.
CALLED = re.compile(r"([A-Za-z_]\w*)\s*\((?!\s*\*)")

def defined_functions(path, aux):
    """{name: line} of the functions gcc sees defined in `path` itself, and
    the names of those defined in the old style."""
    found, old_style = {}, set()
    real = os.path.realpath(path)
    for line in open(aux, errors="replace"):
        m = re.match(r"/\* (.*):(\d+):([NOI])F \*/ (.*)$", line)
        if not m or os.path.realpath(m.group(1)) != real:
            continue
        names = CALLED.findall(m.group(4).split("/*")[0])
        if names:
            found.setdefault(names[0], int(m.group(2)))
            if m.group(3) == "O":
                old_style.add(names[0])
    return found, old_style

def non_first_branch_lines(lines):
    """The 1-based lines that lie in a branch of a conditional group other
    than its first live one ("#if 0" makes the next branch the first live)."""
    result = set()
    stack = []  # per open group: [branch index, index of the first live branch]
    in_comment = False
    continued = False
    for number, text in enumerate(lines, 1):
        if any(branch != first for branch, first in stack):
            result.add(number)
        if continued:
            continued = text.rstrip("\r\n").endswith("\\")
            continue
        code = text
        if in_comment:
            if "*/" not in code:
                continue
            code = code.split("*/", 1)[1]
            in_comment = False
        stripped = re.sub(r"/\*.*?\*/", " ", code)
        if "/*" in stripped:
            in_comment = True
            stripped = stripped.split("/*", 1)[0]
        m = re.match(r"\s*#\s*(\w+)(.*)", stripped)
        continued = code.rstrip("\r\n").endswith("\\")
        if not m:
            continue
        word, rest = m.group(1), m.group(2).split("//")[0].strip()
        if word in ("if", "ifdef", "ifndef"):
            stack.append([0, 1 if word == "if" and rest == "0" else 0])
        elif word in ("elif", "elifdef", "elifndef", "else") and stack:
            stack[-1][0] += 1
        elif word == "endif" and stack:
            stack.pop()
    return result

def header_start(lines, line):
    """The first line of the definition whose declarator is on `line`."""
    start = line
    while start > 1:
        before = lines[start - 2].strip()
        if not before or before.endswith((";", "}", "*/")) or before.startswith(("#", "//")):
            break
        start -= 1
    return start

CONFLICT = re.compile(r"conflicting types|match prototype|prototype declaration|inside parameter list")
DIAGNOSTIC = re.compile(r"^(.*?):(\d+):(?:\d+:)? (error|warning): (.*)$")

def diagnostics(result, path, first, last):
    """(line, kind, message) of gcc's diagnostics on lines first..last of path."""
    found = []
    for line in result.stderr.splitlines():
        m = DIAGNOSTIC.match(line)
        if m and os.path.basename(m.group(1)) == os.path.basename(path) and first <= int(m.group(2)) <= last:
            found.append((int(m.group(2)), m.group(3), m.group(4)))
    return found

totals = dict(files=0, skipped=0, functions=0, old=0, lines=0, named=0, other=0, errors=0, warnings=0,
              missing=0, branch=0, calls=0, others=0, old_listed=0)
failed = False
for path in files:
    aux = os.path.join(work, "aux")
    if os.path.exists(aux):
        os.remove(aux)
    plain = gcc(path, "-w", "-aux-info", aux)
    if plain.returncode != 0 or not os.path.exists(aux):
        totals["skipped"] += 1
        if verbose:
            print(f"{path}: skipped, gcc cannot compile it as it is")
        continue
    defined, old_style = defined_functions(path, aux)
    source = open(path, "rb").read().decode("latin-1")
    lines = source.splitlines(keepends=True)
    reports = subprocess.run([declex, "--reports", path], capture_output=True).stdout.decode("latin-1")
    headers = [r.split("\t", 1)[1] for r in reports.splitlines() if "\t" in r]

    named, other = [], []
    for header in headers:
        names = [n for n in CALLED.findall(header) if n in defined]
        (named if names else other).append((header, names[0] if names else None))
    listed = {name for _, name in named}
    in_branch = non_first_branch_lines(lines)
    missing = sorted(n for n in defined if n not in listed and defined[n] not in in_branch)
    branch = sorted(n for n in defined if n not in listed and defined[n] in in_branch)

    # Errors and conflicts count; other warnings on a listing line are the
    # source's own (an implicit int, say) and are only shown.
    problems, others, calls = [], [], []
    if named:
        block = "".join(h + ";\n" for h, _ in named)
        # Each prototype right before its definition, where the types that it
        # names are declared and where a macro of its name has been undone.
        inserts = {}
        for header, name in named:
            inserts.setdefault(header_start(lines, defined[name]), []).append(header)
        before = os.path.join(work, "before_" + os.path.basename(path))
        origin = {}  # line of the copy: the header it holds or the source line it copies
        with open(before, "w", encoding="latin-1") as out:
            copy = 0
            for number, text in enumerate(lines, 1):
                for header in inserts.get(number, []):
                    out.write(header + ";\n")
                    copy += 1
                    origin[copy] = header
                out.write(text)
                copy += 1
                origin[copy] = number
        # Pedantic, since GNU C lets a prototype before an old-style definition
        # override the promotions silently.
        result = gcc(before, "-Wpedantic", source=path)
        baseline = set(diagnostics(gcc(path, "-Wpedantic"), path, 1, len(lines) + 1))
        for line, kind, message in diagnostics(result, before, 1, len(origin)):
            where = origin.get(line)
            if isinstance(where, str):
                if kind == "error" or CONFLICT.search(message):
                    problems.append(("before", where, kind, message))
                else:
                    others.append(("before", where, message))
            elif (where, kind, message) not in baseline:
                # A prototype that does not match is often caught at the
                # definition. Other new warnings are the calls that a
                # prototype now checks, which says nothing of the listing.
                if kind == "error" or CONFLICT.search(message):
                    problems.append(("before", f"(the definition on line {where})", kind, message))
                else:
                    calls.append((where, message))
        # Appended, each prototype after its definition.
        after = os.path.join(work, "after_" + os.path.basename(path))
        tail = "" if source.endswith("\n") else "\n"
        with open(after, "w", encoding="latin-1") as out:
            out.write(source + tail + block)
        first = len(lines) + 1
        result = gcc(after, source=path)
        for line, kind, message in diagnostics(result, after, first, first + len(named) - 1):
            if kind == "warning" and "follows non-prototype definition" in message:
                continue
            if kind == "error" or CONFLICT.search(message):
                problems.append(("appended", named[line - first][0], kind, message))
            else:
                others.append(("appended", named[line - first][0], message))

    errors = sum(1 for p in problems if p[2] == "error")
    warnings = len(problems) - errors
    totals["files"] += 1
    totals["functions"] += len(defined)
    totals["old"] += len(old_style)
    totals["lines"] += len(headers)
    totals["named"] += len(named)
    totals["other"] += len(other)
    totals["errors"] += errors
    totals["warnings"] += warnings
    totals["missing"] += len(missing)
    totals["branch"] += len(branch)
    totals["calls"] += len(calls)
    totals["others"] += len(others)
    totals["old_listed"] += len(old_style & listed)
    bad = errors or warnings or missing
    failed = failed or bool(bad)
    if verbose or bad:
        print(f"{path}: {len(defined)} functions defined ({len(old_style)} old-style), {len(headers)} lines, {len(named)} naming them, "
              f"{errors} errors, {warnings} conflict warnings, {len(missing)} missing, {len(branch)} in later branches")
        for where, header, kind, message in problems:
            print(f"  {where}: {kind}: {message}\n    {header};")
        for name in missing:
            print(f"  missing: {name} (line {defined[name]})")
        if verbose:
            for header, _ in other:
                print(f"  names no defined function: {header};")
            for name in branch:
                print(f"  in a later branch: {name} (line {defined[name]})")
            for where, header, message in others:
                print(f"  {where}: other warning: {message}\n    {header};")
            for line, message in calls:
                print(f"  a call that the prototypes now check, line {line}: {message}")

print("files {files} (skipped {skipped}), functions defined {functions} ({old} old-style, {old_listed} of them "
      "listed), listing lines {lines} (naming them {named}, other {other}), errors {errors}, conflict warnings "
      "{warnings}, missing {missing}, in later branches {branch}; not counted: other warnings on listing lines "
      "{others}, new warnings at calls {calls}".format(**totals))
sys.exit(1 if failed else 0)
PY
