// Answering a modal dialog from a test: the answer is queued before exec() and runs inside the
// dialog's own event loop once the dialog is the active modal widget.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers that no dialog took by the end of a test (a dialog that rightly never came) are
// forgotten there, so that they cannot answer a dialog of the next test.
inline int& ModalAnswersGeneration() {
    static int generation = 0;
    return generation;
}
inline void ForgetModalAnswers() { ++ModalAnswersGeneration(); }

// Runs act on the modal widget named name as soon as it is up. If act leaves that dialog open
// (a failed check returns from act early), the dialog is cancelled so that the test goes on and
// reports the failure instead of hanging in exec().
inline void OnModal(const QString& name, std::function<void(QWidget*)> act, int turnsLeft = 1000,
                    int generation = -1) {
    if (generation < 0)
        generation = ModalAnswersGeneration();
    QTimer::singleShot(0, qApp, [name, act, turnsLeft, generation]() {
        if (generation != ModalAnswersGeneration())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name) {
            if (turnsLeft > 0)
                OnModal(name, act, turnsLeft - 1, generation);
            else
                qWarning("no modal widget named %s appeared", qPrintable(name));
            return;
        }
        QPointer<QWidget> guard(modal);
        act(modal);
        if (guard && guard->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(guard.data()))
                dialog->reject();
        }
    });
}

template <class T>
T* Child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

inline void Click(QWidget* parent, const char* name) {
    auto* button = Child<QAbstractButton>(parent, name);
    QVERIFY2(button, name);
    QVERIFY2(button->isEnabled(), name);
    button->click();
}

// Where the keyboard types: the focus of the active window. A modal dialog is made the active
// window first, as the desktop does when it appears.
inline QWidget* Keyboard() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (QApplication::activeWindow() != modal)
            QApplication::setActiveWindow(modal);
        if (!QTest::qWaitFor([modal] { return QApplication::activeWindow() == modal; }))
            qWarning("the dialog did not become active");
    }
    return QApplication::focusWidget();
}
