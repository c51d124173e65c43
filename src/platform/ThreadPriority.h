#pragma once

#include <optional>

namespace tarvik {

// Thread priorities are offered to the user as positions -15..15 (idle, lowest .. highest,
// time critical). On Linux each position that means something becomes a nice value of the
// thread; the others have no counterpart and leave the thread as it is.
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The nice value a position stands for, or nothing for positions without one.
std::optional<int> niceForPriority(int position);

// Kernel id of the calling thread, the handle setThreadPriority works on.
int currentThreadId();

// Changes the thread's nice value. False when the position has no counterpart or the system
// refused (raising priority needs privilege); the thread keeps its old priority then, which
// callers treat as a normal outcome, not an error.
bool setThreadPriority(int threadId, int position);

// The thread's nice value, or nothing when it cannot be read (thread gone).
std::optional<int> threadNice(int threadId);

} // namespace tarvik
