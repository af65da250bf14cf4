#include "app/SystemLook.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>

QFont DefaultLogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
#ifdef Q_OS_WIN
    // The system's fixed font (Courier New) has no Japanese: MS Gothic first, by its English and
    // its Japanese name, and the system's own for a Windows without it.
    font.setFamilies({QStringLiteral("MS Gothic"), QString::fromUtf8("ＭＳ ゴシック"), font.family()});
    font.setStyleHint(QFont::TypeWriter);
#endif
    return font;
}

QStringList QtTranslationDirs() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}
