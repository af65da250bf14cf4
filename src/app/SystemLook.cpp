#include "app/SystemLook.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QListView>
#include <QRawFont>
#include <QStringListModel>

#include <algorithm>
#include <optional>

namespace {

// A letter as wide as every other marks a fixed pitch.
bool IsFixedPitch(const QFont& font) {
    QFontMetricsF metrics(font);
    const qreal letter = metrics.horizontalAdvance(QLatin1Char('M'));
    return letter > 0 && metrics.horizontalAdvance(QLatin1Char('i')) == letter &&
           metrics.horizontalAdvance(QLatin1Char('0')) == letter;
}

// `family` at the size of `model`.
QFont AtSizeOf(const QString& family, const QFont& model) {
    QFont font(family);
    if (model.pixelSize() > 0)
        font.setPixelSize(model.pixelSize());
    else
        font.setPointSizeF(model.pointSizeF());
    return font;
}

// `font`, or the size a pixel larger, where either lines Japanese up. Where the system measures
// in whole pixels (Windows does), a font whose letter is half a kanji draws the letter at an odd
// size a pixel wider or narrower than half the kanji: at the next size both are whole.
std::optional<QFont> LinedUp(QFont font) {
    if (LinesUpJapanese(font))
        return font;
    font.setPixelSize(QFontInfo(font).pixelSize() + 1);
    if (LinesUpJapanese(font))
        return font;
    return std::nullopt;
}

// The families the log tries after the system's fixed-width font, best first.
QStringList CandidateFamilies() {
    QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    // The fonts for all of East Asia draw a kanji in the form of the region their name ends in.
    std::stable_partition(japanese.begin(), japanese.end(),
                          [](const QString& family) { return family.endsWith(QLatin1String(" JP")); });
    QStringList families = PreferredLogFamilies();
    families += japanese;
    // A system may not say which fonts are made for Japanese: the fixed-width ones are tried too.
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family))
            families += family;
    }
    families.removeDuplicates();
    return families;
}

}  // namespace

QStringList PreferredLogFamilies() {
#ifdef Q_OS_WIN
    // By its English and by its Japanese name: Windows gives a font the names of its language.
    return {QStringLiteral("MS Gothic"), QString::fromUtf8("ＭＳ ゴシック")};
#else
    return {};
#endif
}

bool LinesUpJapanese(const QFont& font) {
    // The font's own glyphs: a font without them shows those of another font, of another width.
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return false;
    const char32_t kana = U'\u3042', katakana = U'\u30A2', kanji = U'\u65E5';  // あ ア 日
    for (char32_t c : {kana, katakana, kanji}) {
        if (!raw.supportsCharacter(c))
            return false;
    }
    if (!IsFixedPitch(font))
        return false;
    QFontMetricsF metrics(font);
    const qreal letter = metrics.horizontalAdvance(QLatin1Char('M'));
    return metrics.horizontalAdvance(QChar(kanji)) == 2 * letter &&
           metrics.horizontalAdvance(QChar(kana)) == 2 * letter;
}

QFont ChooseLogFont() {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (LinesUpJapanese(fixed))
        return fixed;
    const QStringList families = CandidateFamilies();
    for (const QString& family : families) {
        if (std::optional<QFont> font = LinedUp(AtSizeOf(family, fixed)))
            return *font;
    }
    // Nothing lines Japanese up: a fixed pitch at least keeps the columns of plain names.
    if (IsFixedPitch(fixed))
        return fixed;
    for (const QString& family : families) {
        const QFont font = AtSizeOf(family, fixed);
        if (IsFixedPitch(font))
            return font;
    }
    return fixed;
}

void PrepareFontChooser() {
    QFont font = QApplication::font();
    if (!QFontDatabase::styles(font.family()).isEmpty())
        return;
    const QString drawn = QFontInfo(font).family();
    if (drawn == font.family() || QFontDatabase::styles(drawn).isEmpty())
        return;
    font.setFamilies({drawn});
    QApplication::setFont(font);
}

void GuardFontChooser(QFontDialog* dialog) {
    auto dropFaceless = [dialog] {
        // The family list: the one of the chooser's lists that holds the system's families.
        const QStringList families = QFontDatabase::families();
        QListView* list = nullptr;
        QStringListModel* model = nullptr;
        for (QListView* candidate : dialog->findChildren<QListView*>()) {
            auto* strings = qobject_cast<QStringListModel*>(candidate->model());
            if (strings && !strings->stringList().isEmpty() && families.contains(strings->stringList().first())) {
                list = candidate;
                model = strings;
                break;
            }
        }
        if (!list)
            return;
        QStringList kept;
        for (const QString& family : model->stringList()) {
            if (!QFontDatabase::styles(family).isEmpty())
                kept << family;
        }
        if (kept.size() == model->rowCount())
            return;
        const QString current = list->currentIndex().data().toString();
        model->setStringList(kept);
        const int row = static_cast<int>(kept.indexOf(current));
        list->setCurrentIndex(model->index(row >= 0 ? row : 0));
    };
    dropFaceless();
    // The chooser lists its families again when the writing system changes: after its own
    // handler, the faceless are dropped again.
    if (auto* writingSystems = dialog->findChild<QComboBox*>())
        QObject::connect(writingSystems, qOverload<int>(&QComboBox::activated), dialog, dropFaceless);
}

QStringList QtTranslationDirs() {
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
}
