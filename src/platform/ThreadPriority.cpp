/*
 * Maps the priority positions offered to the user onto Linux nice values, and sets or reads them
 * for one thread by its kernel thread id.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvik {

std::optional<int> niceForPriority(int position) {
    switch (position) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_NORMAL:
        return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        // Positions between the named ones, e.g. 3 or -10, have no nice value.
        return std::nullopt;
    }
}

int currentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

bool setThreadPriority(int threadId, int position) {
    const std::optional<int> nice = niceForPriority(position);
    if (!nice || threadId <= 0) return false;
    // On Linux PRIO_PROCESS with a thread id addresses that single thread.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), *nice) == 0;
}

std::optional<int> threadNice(int threadId) {
    if (threadId <= 0) return std::nullopt;
    // getpriority can return -1 as a real nice value, so errno is cleared first, and -1 means an
    // error only when errno was set.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (value == -1 && errno != 0) return std::nullopt;
    return value;
}

} // namespace tarvik
