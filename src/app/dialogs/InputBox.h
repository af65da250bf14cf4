// Asks for one line of text, such as a new name for a file.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class CInputBox : public QDialog {
    Q_OBJECT
public:
    explicit CInputBox(QWidget* parent = nullptr);

    // 1 after OK (m_strText holds what was typed), 2 after Cancel or closing the window.
    int DoModal();

    // false: the members are shown (the caption becomes the window title); true: the text is
    // read back.
    void UpdateData(bool save);

    QString m_strText;     // the text, shown at start and replaced on OK
    QString m_strPrompt;   // the question above the edit box
    QString m_strCaption;  // the window title; the program's name unless the caller sets one

public slots:
    void accept() override;

private:
    QLabel* m_prompt = nullptr;
    QLineEdit* m_text = nullptr;
};
