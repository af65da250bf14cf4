#include "app/ActivationKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

CActivationKeeper::CActivationKeeper(QWidget* mainWindow) : QObject(mainWindow) {
    qApp->installEventFilter(this);
}

CActivationKeeper::~CActivationKeeper() { qApp->removeEventFilter(this); }

bool CActivationKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide || !watched->isWidgetType())
        return false;
    auto* dialog = static_cast<QWidget*>(watched);
    if (!dialog->isWindow() || !dialog->isModal())
        return false;
    // Only a window the user was working in: one hidden while another is active gives nothing.
    if (QWidget* active = QApplication::activeWindow(); active && active != dialog)
        return false;
    QWidget* parent = dialog->parentWidget();
    QPointer<QWidget> owner = parent ? parent->window() : static_cast<QWidget*>(this->parent());
    // Once the system has had its say: a window it activated meanwhile keeps the activation.
    QTimer::singleShot(0, this, [owner] {
        QWidget* active = QApplication::activeWindow();
        if (!owner || !owner->isVisible() || (active && active->isVisible()))
            return;
        owner->activateWindow();
    });
    return false;
}
