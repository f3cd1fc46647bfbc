#!/usr/bin/env bash
# Fails when declex.dll links any part of the C++ exception runtime: its link
# map (ld -Map) names every archive member it took and every symbol it
# defines. Also when it links the scanner's every-branch reading, which only
# the command uses. Usage: exception_runtime_test.sh declex.map
set -euo pipefail
map=$1
[ -s "$map" ] || { echo "no link map at $map"; exit 1; }
# The runtime's entry points, and the libstdc++ and libgcc members that hold them.
pattern='__cxa_throw|__cxa_begin_catch|__cxa_allocate_exception|__cxa_rethrow|_Unwind_Resume|_Unwind_RaiseException|__gxx_personality|__gcc_personality|_Unwind_SjLj|__throw_[a-z_]*|\(eh_[a-z_]*\.o\)|\(unwind-[a-z0-9-]*\.o\)|_ZSt1[0-9]__throw'
if found=$(grep -E -o "$pattern" "$map" | sort | uniq -c | sort -rn) && [ -n "$found" ]; then
  echo "declex.dll links the C++ exception runtime ($map):"
  echo "$found"
  exit 1
fi
if grep -E -q '\(every_branch_[a-z0-9]*\.cpp\.obj\)|\(scan\.cpp\.obj\)' "$map"; then
  echo "declex.dll links the every-branch reading ($map)"
  exit 1
fi
echo "declex.dll links no part of the C++ exception runtime, nor the every-branch reading"
