#include "StartDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace startdir {

namespace {

QString& Last() {
    static QString last;
    return last;
}

}  // namespace

QString NearestExisting(const QString& path) {
    if (path.isEmpty())
        return {};
    QString dir = QDir::cleanPath(QDir::fromNativeSeparators(path));
    while (!QFileInfo(dir).isDir()) {
        const QString parent = QFileInfo(dir).path();
        if (parent == dir || parent.isEmpty() || parent == QLatin1String("."))
            return {};
        dir = parent;
    }
    return dir;
}

QString Default() {
    const QString last = NearestExisting(Last());
    if (!last.isEmpty())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

void Remember(const QString& directory) {
    // A relative path would mean the working directory of the moment: only an absolute one.
    QString dir = QDir::fromNativeSeparators(directory);
    // A drive's letter and colon stand for its root, as the window shows it.
    if (dir.size() == 2 && dir[1] == QLatin1Char(':'))
        dir += QLatin1Char('/');
    if (dir.isEmpty())
        Last().clear();
    else if (QDir::isAbsolutePath(dir))
        Last() = QDir::cleanPath(dir);
}

}  // namespace startdir
