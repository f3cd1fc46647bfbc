// The prototype scanner: one pass over C source text that reports the header
// of every function definition it finds. No platform dependency.
//
// The add-in's rule: declex.dll links no part of the C++ exception runtime
// (linked statically, it would keep a handle and heap after every unload,
// and an exception must never reach the host). So the code that the DLL
// builds, this scanner and the composer (composer.h) included, throws
// nothing, and no header it includes names a standard container or string:
// their growth allocates through operator new, which throws. Memory comes
// from malloc, in ByteBlock (byte_block.h), and memory that cannot be had is
// remembered, never thrown. std::string_view is fine without its members
// that throw (substr, at, copy, compare with positions). The win32 build's
// test exception_runtime_test checks the DLL's link map.
#ifndef DECLEX_SCAN_PROTOTYPES_H_
#define DECLEX_SCAN_PROTOTYPES_H_

// Called once per function header, in text order. `line` is the zero-based
// line of the body's opening brace; `text` is valid only during the call.
// The result is ignored.
typedef int (*PrototypeCallback)(int line, const char* text);

// Scans the NUL-terminated `text` (raw 8-bit characters, read up to its first
// NUL) and calls `callback` for every function header, reading the first
// live branch of each conditional group. Never fails; always returns 0.
// Texts must be shorter than 2 GiB, so that line numbers fit.
int ScanPrototypes(const char* text, PrototypeCallback callback);

namespace declex {
class PartRunner;
}
// The same, a long text read in parts that `parts` runs at once (bulk_path.h):
// the same calls, made on the caller's thread.
int ScanPrototypesInParts(const char* text, PrototypeCallback callback, declex::PartRunner& parts);

#endif  // DECLEX_SCAN_PROTOTYPES_H_
