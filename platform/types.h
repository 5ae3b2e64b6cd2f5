// The machine word: 32 bits on the target, where addresses fit in one console argument or
// variable word; pointer-sized on a 64-bit host so that host tests can hand over real addresses.
#pragma once

#include <cstdint>

using machine_word = std::uintptr_t;

#if defined(__mips__)
static_assert(sizeof(machine_word) == 4, "the target is a 32-bit machine");
#endif
