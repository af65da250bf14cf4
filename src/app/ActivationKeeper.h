// Gives the activation back to the window a modal dialog was opened from, when the dialog
// closes. Some systems activate no window then (Wine does, after a file chooser or the list of
// unfinished sessions; a window manager now and then): the main window's menu stays grey and
// its keys go nowhere until the user clicks it.
#pragma once

#include <QObject>

class QWidget;

class CActivationKeeper : public QObject {
    Q_OBJECT
public:
    // Watches every dialog of the application while `mainWindow` lives.
    explicit CActivationKeeper(QWidget* mainWindow);
    ~CActivationKeeper() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
