// The prototype scanner: one pass over C source text that reports the header
// of every function definition it finds. No platform dependency.
#ifndef DECLEX_PROTOTYPE_SCANNER_H_
#define DECLEX_PROTOTYPE_SCANNER_H_

// Called once per function header, in text order. `line` is the zero-based
// line of the body's opening brace; `text` is valid only during the call.
// The result is ignored.
typedef int (*PrototypeCallback)(int line, const char* text);

// Scans the NUL-terminated `text` (raw 8-bit characters, read up to its first
// NUL) and calls `callback` for every function header. Never fails; always
// returns 0. Texts must be shorter than 2 GiB, so that line numbers fit.
int ScanPrototypes(const char* text, PrototypeCallback callback);

#endif  // DECLEX_PROTOTYPE_SCANNER_H_
