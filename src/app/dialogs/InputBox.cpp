/*
 * Asks for one line of text: the caller sets m_strPrompt, m_strText and, if it wants another
 * title, m_strCaption; DoModal shows them through UpdateData(false), and only OK copies the edit
 * box back into m_strText.
 */
#include "InputBox.h"

#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

CInputBox::CInputBox(QWidget* parent)
    : QDialog(parent), m_strCaption(QString::fromUtf8(texts::kAppTitle)) {
    setObjectName(QStringLiteral("inputBox"));
    setWindowTitle(m_strCaption);

    // Long prompts wrap instead of widening the dialog.
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setWordWrap(true);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("text"));
    // A line edit stops at 32767 characters unless told otherwise; the text has no limit.
    m_text->setMaxLength(INT_MAX);
    // About forty average characters wide, so a typical name fits without scrolling.
    m_text->setMinimumWidth(m_text->fontMetrics().averageCharWidth() * 40);

    auto* ok = new QPushButton(WindowText(texts::kButtonOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(WindowText(texts::kButtonCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &CInputBox::accept);
    connect(cancel, &QPushButton::clicked, this, &CInputBox::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_prompt, 0, 0);
    layout->addWidget(m_text, 1, 0);
    layout->setRowStretch(2, 1);
    layout->addLayout(buttons, 0, 1, 3, 1);
}

int CInputBox::DoModal() {
    // The members are shown here rather than in the constructor, so values the caller sets after
    // construction still appear.
    UpdateData(false);
    // The whole text is selected, so typing replaces it.
    m_text->selectAll();
    m_text->setFocus();
    return exec() == QDialog::Accepted ? ids::kIdOk : ids::kIdCancel;
}

void CInputBox::UpdateData(bool save) {
    if (save) {
        m_strText = m_text->text();
        return;
    }
    setWindowTitle(m_strCaption);
    m_prompt->setText(m_strPrompt);
    m_text->setText(m_strText);
}

void CInputBox::accept() {
    // Read back before closing; Cancel skips this, so m_strText keeps its old value.
    UpdateData(true);
    QDialog::accept();
}
