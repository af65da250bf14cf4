/*
 * Tests CInputBox, a modal prompt whose caption, prompt label and line edit come from
 * m_strCaption, m_strPrompt and m_strText. The answer is queued with OnModal before DoModal, which
 * returns 1 for OK and 2 for Cancel. OK copies the edited text into m_strText, and Cancel leaves
 * the member as it was.
 */
#include "app/dialogs/InputBox.h"
#include "ModalHelper.h"

#include <QLabel>
#include <QLineEdit>

class InputBoxTest : public QObject {
    Q_OBJECT
private slots:
    void okTakesTheTypedText() {
        CInputBox box;
        // Caption the box has before anything is set.
        QCOMPARE(box.m_strCaption, QStringLiteral("tembrisw32"));
        box.m_strPrompt = QString::fromUtf8("ファイル名");
        box.m_strText = QStringLiteral("OLD.TXT");
        // Longer than the 32767 characters a line edit takes by default.
        const QString typed = QStringLiteral("N").repeated(40000);

        OnModal(QStringLiteral("inputBox"), [&](QWidget* shown) {
            QCOMPARE(shown->windowTitle(), QStringLiteral("tembrisw32"));
            auto* prompt = Child<QLabel>(shown, "prompt");
            auto* text = Child<QLineEdit>(shown, "text");
            QVERIFY(prompt && text);
            QCOMPARE(prompt->text(), box.m_strPrompt);
            QCOMPARE(text->text(), QStringLiteral("OLD.TXT"));
            // QLineEdit cuts text at its maxLength, so all 40000 characters return only if the box
            // raises that limit.
            text->setText(typed);
            Click(shown, "ok");
        });
        QCOMPARE(box.DoModal(), 1);
        QCOMPARE(box.m_strText, typed);
    }

    void cancelKeepsTheText() {
        CInputBox box;
        box.m_strCaption = QStringLiteral("rename");
        box.m_strText = QStringLiteral("OLD.TXT");
        OnModal(QStringLiteral("inputBox"), [&](QWidget* shown) {
            QCOMPARE(shown->windowTitle(), QStringLiteral("rename"));
            auto* text = Child<QLineEdit>(shown, "text");
            QVERIFY(text);
            text->setText(QStringLiteral("NEW.TXT"));
            Click(shown, "cancel");
        });
        QCOMPARE(box.DoModal(), 2);
        // The edit said NEW.TXT, but Cancel must not copy it back.
        QCOMPARE(box.m_strText, QStringLiteral("OLD.TXT"));
    }
};

int RunInputBoxTests(int argc, char** argv) {
    InputBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InputBoxTest.moc"
