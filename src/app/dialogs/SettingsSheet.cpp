#include "SettingsSheet.h"

#include "ComSetupDlg.h"
#include "GeneralSetupDlg.h"
#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

CSettingsSheet::CSettingsSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(tr("環境設定"));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_comPage = new CComSetupDlg;
    m_generalPage = new CGeneralSetupDlg;
    m_tabs->addTab(m_comPage, m_comPage->windowTitle());
    m_tabs->addTab(m_generalPage, m_generalPage->windowTitle());

    auto* ok = new QPushButton(WindowText(texts::kButtonOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(WindowText(texts::kButtonCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Nothing is applied while the sheet is open, so "apply" has nothing to do.
    auto* apply = new QPushButton(WindowText(texts::kButtonApply), this);
    apply->setObjectName(QStringLiteral("apply"));
    apply->setEnabled(false);
    auto* help = new QPushButton(WindowText(texts::kButtonHelp), this);
    help->setObjectName(QStringLiteral("help"));
    for (QPushButton* button : {cancel, apply, help})
        button->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CSettingsSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CSettingsSheet::reject);
    connect(help, &QPushButton::clicked, this, &CSettingsSheet::helpRequested);
    // F1 asks for help here as it does in the main window.
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &CSettingsSheet::helpRequested);
    // Ctrl+Tab and Ctrl+PgDn turn to the next page, with Shift or PgUp to the previous one,
    // wherever the focus is (a list that has it would otherwise take the keys for itself).
    const QKeySequence next[] = {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
    const QKeySequence previous[] = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
    for (const QKeySequence& keys : next)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { TurnPage(1); });
    for (const QKeySequence& keys : previous)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { TurnPage(-1); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
}

void CSettingsSheet::TurnPage(int step) {
    const int count = m_tabs->count();
    m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
    m_tabs->currentWidget()->setFocus();
}

int CSettingsSheet::DoModal() {
    m_comPage->UpdateData(false);
    m_generalPage->UpdateData(false);
    m_tabs->setCurrentIndex(0);
    // The keyboard starts in the first page, where Ctrl+Tab also reaches the next one.
    m_comPage->setFocus();
    return exec() == QDialog::Accepted ? ids::kIdOk : ids::kIdCancel;
}

void CSettingsSheet::accept() {
    m_comPage->UpdateData(true);
    m_generalPage->UpdateData(true);
    QDialog::accept();
}
