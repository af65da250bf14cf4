// Every test program on Windows says why it ended when it ends badly, in the output that ctest
// keeps: nothing it printed waits in a buffer when the process dies, and an exception that
// nothing handles is named (its code and address) before the system ends the process. No
// dialog asks for a debugger, which nobody would answer.
//
// It also says that the program began: the file that TEMBRIS_WINE_STARTED names (given by
// cmake/wine-run) is created first of all, so the runner tells a test that failed from a start
// that Wine ended before the program ran.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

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
        if (const char* started = std::getenv("TEMBRIS_WINE_STARTED"); started && *started) {
            if (std::FILE* mark = std::fopen(started, "w"))
                std::fclose(mark);
        }
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        ::SetUnhandledExceptionFilter(ReportUnhandledException);
    }
};

const CFailureReport g_report;

}  // namespace
