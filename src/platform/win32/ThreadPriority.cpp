#include "platform/Thread.h"

#include "platform/win32/WinApi.h"

void RaiseThreadPriority() {
    // The server thread answers the handheld at time-critical priority.
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}
