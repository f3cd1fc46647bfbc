#!/usr/bin/env bash
# Checks the --conditions listing against compilers: for every C file that
# compiles on its own in a configuration, the file with its listing appended
# must compile there with no error, and the prototypes of the listing that
# the preprocessor keeps must name exactly the functions that the
# configuration defines (as gcc -aux-info sees them), apart from names that
# a macro makes.
#
# Usage: tools/check-conditions.sh [--declex PATH] [--args "ARGS"]
#                                  [--config "FLAGS"]... [FILE]...
#   --declex   the declex command (default: build/ci/declex, then build/native/declex)
#   --args     the listing's options (default: --conditions); "" checks the
#              default listing, for comparison
#   --config   one more configuration for every file, as compiler flags
#   --verbose  also name the functions that macros make
# Without FILEs: the sources in tests/conditions, the fixtures and examples,
# and sqlite3.c when it has been fetched. Each file is also checked in the
# configurations that its own "/* check-conditions: FLAGS */" lines name.
# Every configuration is compiled by gcc and by i686-w64-mingw32-gcc.
# Prints one line per file, configuration and compiler, then the sums;
# exits 1 when any check fails, 77 when a compiler is missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export LC_ALL=C

declex=
args=--conditions
extra_configs=()
files=()
verbose=0
while [ $# -gt 0 ]; do
  case $1 in
    --declex) declex=$2; shift 2 ;;
    --args) args=$2; shift 2 ;;
    --config) extra_configs+=("$2"); shift 2 ;;
    --verbose) verbose=1; shift ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if [ -z "$declex" ]; then
  for candidate in "$root/build/ci/declex" "$root/build/native/declex"; do
    [ -x "$candidate" ] && { declex=$candidate; break; }
  done
fi
[ -x "$declex" ] || { echo "check-conditions: no declex command; build one or give --declex" >&2; exit 2; }
if [ ${#files[@]} -eq 0 ]; then
  files=("$root"/tests/conditions/*.c "$root"/tests/fixtures/*/input.c "$root"/examples/*.c)
  sqlite=${XDG_CACHE_HOME:-$HOME/.cache}/declex/sqlite3.c
  [ -f "$sqlite" ] && files+=("$sqlite")
fi
compilers=(gcc i686-w64-mingw32-gcc)
for cc in "${compilers[@]}"; do
  # 77: skipped, for ctest; but under CI, where every compiler is installed, a failure.
  command -v "$cc" >/dev/null || {
    echo "check-conditions: $cc is missing" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
  }
done

# Switches that change which functions sqlite3.c defines.
sqlite_configs=(
  "-DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION"
  "-DSQLITE_DEBUG -DSQLITE_ENABLE_API_ARMOR"
  "-DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_GEOPOLY -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_PREUPDATE_HOOK"
  "-DSQLITE_OMIT_WAL -DSQLITE_OMIT_VIRTUALTABLE -DSQLITE_OMIT_AUTHORIZATION -DSQLITE_OMIT_TRACE -DSQLITE_OMIT_UTF16 -DSQLITE_OMIT_DEPRECATED"
  "-DSQLITE_ENABLE_STAT4 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_NORMALIZE"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configs_of() {
  echo ""
  sed -n 's|^/\* check-conditions: \(.*\) \*/$|\1|p' "$1"
  [ "$(basename "$1")" = sqlite3.c ] && printf '%s\n' "${sqlite_configs[@]}"
  [ ${#extra_configs[@]} -gt 0 ] && printf '%s\n' "${extra_configs[@]}"
  return 0
}

# The names of the functions that an -aux-info file gives for FILE, with
# kind F (definitions) or C (declarations), on lines FROM to TO. gcc gives a
# definition the place of the function's first declaration, which may lie
# in a header: a definition at the place of a declaration elsewhere counts.
aux_names() {  # AUX FILE KIND FROM TO
  awk -v file="$2" -v kind="$3" -v from="$4" -v to="$5" '
    function where_of(record) {
      match(record, /^\/\* [^ ]*:[0-9]+:[NO][CF] \*\/ /)
      return substr(record, 4, RLENGTH - 7)
    }
    !/^\/\* [^ ]*:[0-9]+:[NO][CF] \*\/ / { next }
    NR == FNR {
      where = where_of($0)
      if (where ~ /C$/) declared[substr(where, 1, length(where) - 3)] = 1
      next
    }
    {
      where = where_of($0)
      rest = substr($0, RLENGTH + 1)
      n = split(where, part, ":")
      if (part[n] !~ kind) next
      line = part[n - 1] + 0
      place = substr(where, 1, length(where) - 3)
      name = substr(place, 1, length(place) - length(part[n - 1]) - 1)
      if (name == file) {
        if (line < from || line > to) next
      } else if (kind != "F" || !(place in declared)) {
        next
      }
      # The declarator name: the first identifier before " (" that opens a
      # parameter list rather than a pointer declarator.
      while (match(rest, /[A-Za-z_][A-Za-z0-9_]* \(/)) {
        id = substr(rest, RSTART, RLENGTH - 2)
        after = substr(rest, RSTART + RLENGTH, 1)
        rest = substr(rest, RSTART + RLENGTH)
        if (after != "*" && id !~ /^(extern|static|inline|const|volatile|signed|unsigned|int|char|short|long|void|float|double|struct|union|enum|_Bool)$/) {
          print id
          break
        }
      }
    }' "$1" "$1" | sort -u
}

# Checks FILE (prepared in DIR) in one configuration with one compiler;
# leaves its verdict line in OUT/result, the details in OUT/details.
check_pair() {  # DIR FILE CONFIG CC OUT
  local dir=$1 file=$2 config=$3 cc=$4 out=$5 errors status
  mkdir -p "$out"
  # shellcheck disable=SC2086
  if ! (cd "$dir" && "$cc" $config -iquote "$(dirname "$file")" -fsyntax-only -w \
      -aux-info "$out/source.aux" source.c) >/dev/null 2>&1; then
    echo skipped >"$out/result"
    return
  fi
  # shellcheck disable=SC2086
  (cd "$dir" && "$cc" $config -iquote "$(dirname "$file")" -fsyntax-only -w \
      -aux-info "$out/combined.aux" combined.c) >/dev/null 2>"$out/errors"
  status=$?
  errors=$(grep -c 'error:' "$out/errors")
  [ "$status" -ne 0 ] && [ "$errors" -eq 0 ] && errors=1
  aux_names "$out/source.aux" source.c F 1 999999999 >"$out/defined"
  touch "$out/combined.aux"
  aux_names "$out/combined.aux" combined.c C $(($(cat "$dir/source_lines") + 1)) 999999999 >"$out/declared"
  # shellcheck disable=SC2086
  (cd "$dir" && "$cc" $config -iquote "$(dirname "$file")" -E -dM combined.c 2>/dev/null) |
    sed -n 's/^#define \([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' | sort -u >"$out/macros"
  # A function that is defined and not declared counts when the source spells
  # its name, one declared and not defined when the listing does, and
  # neither when the name is a macro at the end; other names are made by
  # macros.
  comm -23 "$dir/spelled_source" "$out/macros" >"$out/plain_source"
  comm -23 "$dir/spelled_listing" "$out/macros" >"$out/plain_listing"
  if [ "$status" -ne 0 ]; then
    # gcc writes no -aux-info for a text it rejects: the errors say enough.
    cp "$out/defined" "$out/declared"
  fi
  comm -23 "$out/defined" "$out/declared" | comm -12 - "$out/plain_source" >"$out/missing"
  comm -13 "$out/defined" "$out/declared" | comm -12 - "$out/plain_listing" >"$out/extra"
  local defined declared missing extra excused
  defined=$(wc -l <"$out/defined")
  declared=$(wc -l <"$out/declared")
  missing=$(wc -l <"$out/missing")
  extra=$(wc -l <"$out/extra")
  excused=$(( $(comm -3 "$out/defined" "$out/declared" | wc -l) - missing - extra ))
  [ "$status" -ne 0 ] && declared=0
  echo "$defined $declared $errors $missing $extra $excused" >"$out/result"
  {
    grep 'error:' "$out/errors" | head -5
    head -5 "$out/missing" | sed 's/^/missing: /'
    head -5 "$out/extra" | sed 's/^/extra: /'
    comm -3 "$out/defined" "$out/declared" | tr -d '\t' | comm -23 - "$out/missing" | comm -23 - "$out/extra" |
      sed 's/^/made by a macro: /'
  } | sed 's/^/       /' >"$out/details"
}

jobs=${JOBS:-4}
pair_dirs=() labels=()
file_index=0
for file in "${files[@]}"; do
  file_index=$((file_index + 1))
  short=${file#"$root"/}
  dir=$work/f$file_index
  mkdir -p "$dir"
  if [ ! -f "$file" ]; then
    echo "FAIL $short: no such file"
    failed_files=$((${failed_files:-0} + 1))
    continue
  fi
  # shellcheck disable=SC2086
  if ! "$declex" $args -o "$dir/listing.h" "$file" 2>"$dir/declex.err"; then
    echo "FAIL $short: declex failed: $(head -1 "$dir/declex.err")"
    failed_files=$((${failed_files:-0} + 1))
    continue
  fi
  # The source, a line end if its last line lacks one, then the listing.
  cp "$file" "$dir/source.c"
  cp "$file" "$dir/combined.c"
  [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ] && echo >>"$dir/combined.c"
  wc -l <"$dir/combined.c" >"$dir/source_lines"
  cat "$dir/listing.h" >>"$dir/combined.c"
  grep -o '[A-Za-z_][A-Za-z0-9_]*' "$dir/listing.h" | sort -u >"$dir/spelled_listing"
  grep -ao '[A-Za-z_][A-Za-z0-9_]*' "$file" | sort -u >"$dir/spelled_source"

  pair_index=0
  while IFS= read -r config; do
    for cc in "${compilers[@]}"; do
      pair_index=$((pair_index + 1))
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
      check_pair "$dir" "$file" "$config" "$cc" "$dir/p$pair_index" &
      pair_dirs+=("$dir/p$pair_index")
      labels+=("$short [${config:-default}] $cc")
    done
  done < <(configs_of "$file")
done
wait

pairs=0 skipped=0 failed=${failed_files:-0}
total_errors=0 total_defined=0 total_excused=0
for i in "${!pair_dirs[@]}"; do
  out=${pair_dirs[$i]}
  read -r defined declared errors missing extra excused <"$out/result"
  if [ "$defined" = skipped ]; then
    skipped=$((skipped + 1))
    continue
  fi
  pairs=$((pairs + 1))
  total_errors=$((total_errors + errors))
  total_defined=$((total_defined + defined))
  total_excused=$((total_excused + excused))
  verdict=ok
  if [ "$errors" -ne 0 ] || [ "$missing" -ne 0 ] || [ "$extra" -ne 0 ]; then
    verdict=FAIL
    failed=$((failed + 1))
  fi
  printf '%-4s %s: %d defined, %d declared, %d errors, %d missing, %d extra, %d made by macros\n' \
    "$verdict" "${labels[$i]}" "$defined" "$declared" "$errors" "$missing" "$extra" "$excused"
  if [ "$verdict" = FAIL ]; then
    grep -v 'made by a macro' "$out/details"
  elif [ "$verbose" = 1 ]; then
    cat "$out/details"
  fi
done

echo "checked $pairs file configurations ($skipped that do not compile on their own skipped):" \
  "$failed failed, $total_errors errors, $total_defined functions defined, $total_excused names made by macros"
[ "$failed" -eq 0 ]
