// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The processor time the calling thread has used, in nanoseconds: what the
// synthetic devices spend making their frames and sound, which a real device
// does in its own hardware.

#include <cstdint>
#include <ctime>

inline std::uint64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}
