// Loaded into the installed window (LD_PRELOAD) by the package test. Once the main window is
// on the screen it prints what shows which texts the window speaks: its title, its menus, a text
// of Qt's own (Qt's Japanese translation) and one of the window's supplement to it; then it
// ends the program as its Exit command does.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>

namespace {

void Print(const char* what, const QString& text) {
    std::printf("probe: %s %s\n", what, qUtf8Printable(text));
}

void ReportWhenShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (!window || !window->isVisible())
            continue;
        Print("title", window->windowTitle());
        for (QAction* menu : window->menuBar()->actions())
            Print("menu", menu->text());
        Print("qt", QCoreApplication::translate("QPlatformTheme", "Cancel"));
        Print("supplement", QCoreApplication::translate("QAbstractFileIconProvider", "Folder"));
        std::fflush(stdout);
        window->close();
        return;
    }
    QTimer::singleShot(100, ReportWhenShown);
}

void Start() { QTimer::singleShot(0, ReportWhenShown); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
