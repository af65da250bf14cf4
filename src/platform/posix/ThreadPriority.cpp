#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

void RaiseThreadPriority() {
    // Real-time scheduling where the user's limits allow it, else the best nice value allowed.
    rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        sched_param param {};
        int highest = sched_get_priority_max(SCHED_RR);
        param.sched_priority =
            static_cast<int>(limit.rlim_cur < static_cast<rlim_t>(highest) ? limit.rlim_cur : highest);
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
            return;
    }
    (void)::setpriority(PRIO_PROCESS, 0, -20);
}
