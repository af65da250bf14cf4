#include "app/SessionEnd.h"

#include <QGuiApplication>

#ifdef _WIN32
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The signal handler only writes a byte here; the event loop reads it.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
#endif

}  // namespace

CSessionEndWatcher::CSessionEndWatcher(QObject* parent) : QObject(parent) {
#ifdef _WIN32
#if QT_CONFIG(sessionmanager)
    // Asked before logoff or shutdown; the answer lets the system go on.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { emit endingNow(); });
#endif
    // The system ends the process once this returns.
    connect(qGuiApp, &QGuiApplication::aboutToQuit, this, &CSessionEndWatcher::endingNow);
#else
    if (::pipe(g_signalPipe) != 0)
        return;
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit ending();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals)
        ::sigaction(signal, &action, nullptr);
#endif
}

CSessionEndWatcher::~CSessionEndWatcher() {
#ifndef _WIN32
    // From here on a request to end the process ends it as the system does.
    for (int signal : kEndSignals)
        std::signal(signal, SIG_DFL);
    for (int& fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
}
