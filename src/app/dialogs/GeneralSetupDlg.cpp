/*
 * Builds the "general" page of the settings sheet and moves values between its controls and its
 * public members. UpdateData(false) shows the members and rewrites out-of-range check values as 0
 * in the members themselves. UpdateData(true) reads every check back as 0 or 1. Browse runs the
 * directory chooser and, after OK, puts its answer in m_strDefaultDir and shows the whole page
 * again from the members. While online, only the drive size buttons are locked.
 */
#include "GeneralSetupDlg.h"

#include "DirSelDlg.h"
#include "common/Ids.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QCheckBox* NewCheckBox(const QString& text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Writes back through the pointer: a stored 7 shows unchecked and leaves the member 0, while 1 and
// 2 both show checked.
void LoadCheck(QCheckBox* box, int* value) {
    if (*value < 0 || *value > 2)
        *value = 0;
    box->setChecked(*value != 0);  // 2 ("partly") has no state of its own here
}

// Always 0 or 1, so a 2 loaded earlier comes back as 1 after a save.
int SaveCheck(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

}  // namespace

CGeneralSetupDlg::CGeneralSetupDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("generalSetupDlg"));
    setWindowTitle(tr("一般設定"));

    auto* dirGroup = new QGroupBox(tr("デフォルトディレクトリ"), this);
    dirGroup->setObjectName(QStringLiteral("defaultDirGroup"));
    m_defaultDir = new QLineEdit(dirGroup);
    m_defaultDir->setObjectName(QStringLiteral("defaultDir"));
    auto* browse = new QPushButton(tr("参照..."), dirGroup);
    browse->setObjectName(QStringLiteral("browse"));
    // Keeps the button from becoming the dialog's default while it has the focus, so Enter does
    // not go to it.
    browse->setAutoDefault(false);
    m_forceDirectory = NewCheckBox(tr("常にこのディレクトリに出力する"), "forceDirectory", dirGroup);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(m_defaultDir, 1);
    dirRow->addWidget(browse);
    auto* dirLayout = new QVBoxLayout(dirGroup);
    dirLayout->addLayout(dirRow);
    dirLayout->addWidget(m_forceDirectory);

    m_autoExit = NewCheckBox(tr("切断時終了"), "autoExit", this);
    m_autoConnect = NewCheckBox(tr("ディレクトリ選択後自動接続"), "autoConnect", this);
    m_overwriteConfirm = NewCheckBox(tr("上書き確認"), "overwriteConfirm", this);
    m_upperCase = NewCheckBox(tr("大文字変換"), "upperCase", this);
    m_reviewWriteBack = NewCheckBox(tr("書き戻す前に確認する"), "reviewWriteBack", this);

    auto* driveGroup = new QGroupBox(tr("仮想ドライブ容量"), this);
    driveGroup->setObjectName(QStringLiteral("driveModeGroup"));
    m_mode0 = new QRadioButton(tr("128KB"), driveGroup);
    m_mode0->setObjectName(QStringLiteral("mode0"));
    m_mode1 = new QRadioButton(tr("512KB"), driveGroup);
    m_mode1->setObjectName(QStringLiteral("mode1"));
    // Parented to the page, not the group box; it keeps the two sizes exclusive, with ids matching
    // the mode numbers 0 and 1.
    m_driveMode = new QButtonGroup(this);
    m_driveMode->addButton(m_mode0, 0);
    m_driveMode->addButton(m_mode1, 1);
    auto* driveLayout = new QHBoxLayout(driveGroup);
    driveLayout->addWidget(m_mode0);
    driveLayout->addWidget(m_mode1);
    driveLayout->addStretch();

    // Each language is named in its own words, whichever one the window shows now.
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    // The item data, not the shown name, is what a save stores in m_strLanguage.
    m_language->addItem(QString::fromUtf8("日本語"), QString::fromLatin1(kJapanese));
    m_language->addItem(QStringLiteral("English"), QString::fromLatin1(kEnglish));
    auto* languageLabel = new QLabel(tr("言語(&L)："), this);
    languageLabel->setBuddy(m_language);
    auto* languageNote = new QLabel(tr("（次回の起動から）"), this);
    languageNote->setObjectName(QStringLiteral("languageNote"));
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(m_language);
    languageRow->addWidget(languageNote);
    languageRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dirGroup);
    layout->addWidget(m_autoExit);
    layout->addWidget(m_autoConnect);
    layout->addWidget(m_overwriteConfirm);
    layout->addWidget(m_upperCase);
    layout->addWidget(m_reviewWriteBack);
    layout->addWidget(driveGroup);
    layout->addLayout(languageRow);
    layout->addStretch();

    // Listed top to bottom as the page lays them out, with browse right after the path box.
    QWidget* const tabOrder[] = {m_defaultDir,       browse,      m_forceDirectory,
                                 m_autoExit,         m_autoConnect, m_overwriteConfirm,
                                 m_upperCase,        m_reviewWriteBack, m_mode0, m_mode1,
                                 m_language};
    // Starting at 1 links each control to the one before it: 11 controls give 10 links.
    for (size_t i = 1; i < sizeof tabOrder / sizeof tabOrder[0]; ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(browse, &QPushButton::clicked, this, &CGeneralSetupDlg::OnBrowse);
    // The page's first control takes the focus when the page is entered.
    setFocusProxy(m_defaultDir);
}

void CGeneralSetupDlg::UpdateData(bool save) {
    if (save) {
        m_strDefaultDir = m_defaultDir->text();
        m_bForceDirectory = SaveCheck(m_forceDirectory);
        m_bAutoExit = SaveCheck(m_autoExit);
        m_bAutoConnect = SaveCheck(m_autoConnect);
        m_bOverwriteConfirm = SaveCheck(m_overwriteConfirm);
        m_bUpperCase = SaveCheck(m_upperCase);
        m_bReviewWriteBack = SaveCheck(m_reviewWriteBack);
        // Only the 512KB button is asked; with the 128KB button checked, or neither, the mode
        // saves as 0.
        m_nDriveMode = m_mode1->isChecked() ? 1 : 0;
        m_strLanguage = m_language->currentData().toString();
        return;
    }
    m_defaultDir->setText(m_strDefaultDir);
    LoadCheck(m_forceDirectory, &m_bForceDirectory);
    LoadCheck(m_autoExit, &m_bAutoExit);
    LoadCheck(m_autoConnect, &m_bAutoConnect);
    LoadCheck(m_overwriteConfirm, &m_bOverwriteConfirm);
    LoadCheck(m_upperCase, &m_bUpperCase);
    LoadCheck(m_reviewWriteBack, &m_bReviewWriteBack);
    // The drive that is actually made is 512KB for mode 1 and 128KB for every other value, so
    // that is what the page shows; reading it back then always gives 0 or 1.
    (m_nDriveMode == 1 ? m_mode1 : m_mode0)->setChecked(true);
    // An unknown language is shown, and kept, as the default: Japanese.
    const int language = m_language->findData(m_strLanguage);
    // For example, an empty or unknown value gives -1 from findData, so index 0 is shown. The
    // member itself changes only when the page is saved.
    m_language->setCurrentIndex(language >= 0 ? language : 0);
    // m_bOnline is only read here; every other control stays usable while online.
    const bool online = m_bOnline != 0;
    m_mode0->setEnabled(!online);
    m_mode1->setEnabled(!online);
}

void CGeneralSetupDlg::OnBrowse() {
    // No start directory is set, so the chooser opens at the last directory used.
    CDirSelDlg dialog(this);
    // Cancel leaves both the member and the field as they were.
    if (dialog.DoModal() != ids::kIdOk)
        return;
    m_strDefaultDir = dialog.GetPathName();
    // Reloads every control from the members, so the path field shows the new directory; edits
    // made in other controls since the last load are replaced by the members' values.
    UpdateData(false);
}
