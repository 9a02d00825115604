#pragma once
#include <cstdint>

namespace kxr {

// 32-bit wrapping millisecond count of a steady clock. Every deadline in the
// system compares unsigned differences of these ticks, so wrap-around is harmless.
uint32_t TickCount();

// Sleeps the calling thread for at least the given number of milliseconds.
void SleepMs(uint32_t ms);

}  // namespace kxr
