// The desktop program.
#include "app/Icons.h"
#include "app/SessionEnd.h"
#include "app/tembrisw32.h"
#include "common/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] =
    "usage: tembrisw32 [PATH...]\n"
    "       tembrisw32 --version | -h | --help\n"
    "\n"
    "The window that lets a handheld computer use the PC as its disk drive over a serial line.\n"
    "PATHs are taken as a drop on the window is: one directory is imported and becomes the\n"
    "directory the handheld's files are written back into (with Auto Connect, the session\n"
    "starts); files or several paths are imported. Qt's own options (-platform NAME) also apply.\n"
    "Without a display, 'tembris serve' runs the same session. See tembrisw32(1) and tembris(1).\n";

// --version and --help are answered before the window needs a display. Returns whether one was.
bool AnswerInformationOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tembrisw32 %s\n", kProgramVersion);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationOption(argc, argv))
        return 0;
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvin"));
    QApplication::setApplicationName(QStringLiteral("tembrisw32"));
    QApplication::setApplicationVersion(QString::fromUtf8(kProgramVersion));
    QApplication::setWindowIcon(AppIcon());
    int result;
    {
        CTembrisw32App app;
        // The end of the desktop session closes the window as the user would, without asking.
        CSessionEndWatcher sessionEnd;
        QObject::connect(&sessionEnd, &CSessionEndWatcher::ending, [&app] { app.EndOfDesktopSession(); });
        QObject::connect(&sessionEnd, &CSessionEndWatcher::endingNow, [&app] { app.EndOfDesktopSession(true); });
        // Qt has taken its own options (-platform, -style ...) out; the rest are paths.
        app.InitInstance(QApplication::arguments().mid(1));
        result = QApplication::exec();
        app.ExitInstance();
    }
    return result;
}
