#include "app/SystemLook.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QStringList PreferredLogFamilies() {
#ifdef Q_OS_WIN
    // By its English and by its Japanese name: Windows gives a font the names of its language.
    return {QStringLiteral("MS Gothic"), QString::fromUtf8("ＭＳ ゴシック")};
#else
    return {};
#endif
}

QStringList QtTranslationDirs() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}
