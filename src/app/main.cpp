// The desktop program.
#include "app/Icons.h"
#include "app/tembrisw32.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvin"));
    QApplication::setApplicationName(QStringLiteral("tembrisw32"));
    QApplication::setWindowIcon(AppIcon());
    int result;
    {
        CTembrisw32App app;
        // Qt has taken its own options (-platform, -style ...) out; the rest are paths.
        app.InitInstance(QApplication::arguments().mid(1));
        result = QApplication::exec();
        app.ExitInstance();
    }
    return result;
}
