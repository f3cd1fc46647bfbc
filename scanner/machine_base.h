// Everything that the state machine's builds share with the rest of the
// scanner, for the files of paths/ to include before they choose the
// instruction set of the machine itself (see bulk_sse2.h).
#ifndef DECLEX_MACHINE_BASE_H_
#define DECLEX_MACHINE_BASE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "bulk.h"
#include "bulk_path.h"
#include "byte_block.h"
#include "chars.h"
#include "old_style.h"
#include "source_cursor.h"
#include "variables.h"

#endif  // DECLEX_MACHINE_BASE_H_
