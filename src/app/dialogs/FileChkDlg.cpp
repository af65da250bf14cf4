#include "FileChkDlg.h"

#include "ScreenFit.h"
#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

CFileChkDlg::CFileChkDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fileChkDlg"));
    setWindowTitle(tr("上書き確認"));

    // The path is shortened in its middle, so that the file's name stays in sight.
    m_fileInfo = new CElidedLabel(this);
    m_fileInfo->setObjectName(QStringLiteral("fileInfo"));
    m_fileInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* question = new QLabel(tr("は既に存在します。上書きしますか？"), this);
    question->setObjectName(QStringLiteral("question"));

    auto* group = new QGroupBox(tr("処理方法"), this);
    group->setObjectName(QStringLiteral("actionGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    m_actions = new QButtonGroup(this);
    const QString labels[] = {tr("上書き"), tr("全て上書き"), tr("名前を変更"), tr("スキップ")};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(labels[i], group);
        radio->setObjectName(QStringLiteral("action%1").arg(i));
        m_actions->addButton(radio, i);
        groupLayout->addWidget(radio);
    }

    auto* ok = new QPushButton(WindowText(texts::kButtonOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(WindowText(texts::kButtonCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* help = new QPushButton(WindowText(texts::kButtonHelp), this);
    help->setObjectName(QStringLiteral("help"));
    connect(ok, &QPushButton::clicked, this, &CFileChkDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CFileChkDlg::reject);
    connect(help, &QPushButton::clicked, this, &CFileChkDlg::helpRequested);
    // F1 asks for help here as it does in the main window.
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &CFileChkDlg::helpRequested);

    auto* left = new QVBoxLayout;
    left->addWidget(m_fileInfo);
    left->addWidget(question);
    left->addWidget(group);
    left->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
}

int CFileChkDlg::DoModal() {
    UpdateData(false);
    // The keyboard starts at the answer: the arrow keys move it, Enter is OK, Esc is Cancel.
    QAbstractButton* answer = m_actions->checkedButton();
    (answer ? answer : m_actions->button(kOverwrite))->setFocus();
    return exec() == QDialog::Accepted ? ids::kIdOk : ids::kIdCancel;
}

void CFileChkDlg::UpdateData(bool save) {
    if (save) {
        m_nAction = m_actions->checkedId();  // -1 when nothing is checked
        return;
    }
    m_fileInfo->SetFullText(m_strFileInfo);
    // An exclusive group never lets the last checked button go, so it is opened up while the
    // buttons are set: an answer outside the list has to show nothing checked.
    m_actions->setExclusive(false);
    for (QAbstractButton* button : m_actions->buttons())
        button->setChecked(m_actions->id(button) == m_nAction);
    m_actions->setExclusive(true);
}

void CFileChkDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepWithinScreen(this);
}

void CFileChkDlg::accept() {
    UpdateData(true);
    QDialog::accept();
}
