#include "app/SystemLook.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>

QFont DefaultLogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
#ifdef Q_OS_WIN
    // The system's fixed font (Courier New) has no Japanese: MS Gothic first, by its English and
    // its Japanese name, then Noto Sans Mono CJK where it is installed (Wine finds it among the
    // Linux fonts), and the system's own for a Windows without either.
    font.setFamilies({QStringLiteral("MS Gothic"), QString::fromUtf8("ＭＳ ゴシック"),
                      QStringLiteral("Noto Sans Mono CJK JP"), font.family()});
    font.setStyleHint(QFont::TypeWriter);
#endif
    return font;
}

QStringList QtTranslationDirs() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}
