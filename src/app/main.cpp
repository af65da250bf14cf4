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
        app.InitInstance();
        result = QApplication::exec();
        app.ExitInstance();
    }
    return result;
}
