// Every test program on Windows says why it ended when it ends badly, in the output that ctest
// keeps: nothing it printed waits in a buffer when the process dies, and an exception that
// nothing handles is named (its code and address) before the system ends the process. No
// dialog asks for a debugger, which nobody would answer.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    if (record) {
        std::fprintf(stderr, "test program: unhandled exception 0x%08lX at %p\n",
                     static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return EXCEPTION_CONTINUE_SEARCH;
}

struct CFailureReport {
    CFailureReport() {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        ::SetUnhandledExceptionFilter(ReportUnhandledException);
    }
};

const CFailureReport g_report;

}  // namespace
