#include "DirSelDlg.h"

#include "StartDirectory.h"
#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace {

std::function<bool(QString*)>& TestChooser() {
    static std::function<bool(QString*)> chooser;
    return chooser;
}

}  // namespace

CDirSelDlg::CDirSelDlg(QWidget* parent) : m_parent(parent) {}

void CDirSelDlg::SetTestChooser(std::function<bool(QString* dir)> chooser) {
    TestChooser() = std::move(chooser);
}

QString CDirSelDlg::WithoutTrailingSeparator(const QString& path) {
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

int CDirSelDlg::DoModal() {
    QString start = startdir::NearestExisting(m_strStart);
    if (start.isEmpty())
        start = startdir::Default();
    QString chosen;
    if (TestChooser()) {
        if (!TestChooser()(&chosen))
            return ids::kIdCancel;
    } else {
        QFileDialog dialog(m_parent, tr("ディレクトリの選択"));
        dialog.setObjectName(QStringLiteral("dirSelDlg"));
        // The chooser is the same on every desktop: Qt's own dialog, directories only.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
        dialog.setFileMode(QFileDialog::Directory);
        // A plain list of the directories, as a directory chooser shows them.
        dialog.setViewMode(QFileDialog::List);
        dialog.setDirectory(start);
        // The chooser's own words: "ディレクトリ：" names the directory that OK hands back, and
        // the buttons read as in the program's other dialogs.
        dialog.setLabelText(QFileDialog::FileName, tr("ディレクトリ："));
        dialog.setLabelText(QFileDialog::Accept, WindowText(texts::kButtonOk));
        dialog.setLabelText(QFileDialog::Reject, WindowText(texts::kButtonCancel));
        if (dialog.exec() != QDialog::Accepted)
            return ids::kIdCancel;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            return ids::kIdCancel;
        chosen = files.first();
    }
    // A relative answer is taken from where the chooser started. The path is given in the
    // system's own form (C:\dir on Windows, where a drive's root is its letter and colon alone).
    const QString absolute = QDir::cleanPath(QDir(start).absoluteFilePath(chosen));
    m_strPathName = QDir::toNativeSeparators(WithoutTrailingSeparator(absolute));
    startdir::Remember(absolute);
    return ids::kIdOk;
}
