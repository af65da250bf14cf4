// What the window takes from the system it runs on: the log font it prefers, how it opens Qt's
// font chooser there, and where Qt's own translations are.
#pragma once

#include <QFont>
#include <QStringList>

class QFontDialog;

// The fixed-width Japanese fonts that the log tries first after the system's own fixed-width
// font: on Windows MS Gothic (ＭＳ ゴシック), which every Japanese Windows has; elsewhere none.
QStringList PreferredLogFamilies();

// Whether the drive listing's columns line up in `font` with Japanese names in them: a fixed
// pitch, kana and kanji of the font's own (not borrowed from another font), and a kanji exactly
// as wide as two letters.
bool LinesUpJapanese(const QFont& font);

// The log's font when none is stored, chosen by what the system has: the system's fixed-width
// font where it lines Japanese up, else the preferred families, the fonts made for Japanese
// (those for Japan first) and the other fixed-width fonts, the first that lines Japanese up at
// about the system font's size; where none does, a fixed-width font all the same.
QFont ChooseLogFont();

// Qt's font chooser where the system names a family whose faces it never gives (Wine names MS
// Shell Dlg, the family of the default font): Qt's chooser reads a face that is not there (a
// crash) as soon as such a family is selected, and it selects the application font's family
// when it opens. Before the chooser is made, the application's font names the family that is
// drawn in its place; once it is made, the chooser lists only families that have a face, also
// after the writing system is changed.
void PrepareFontChooser();
void GuardFontChooser(QFontDialog* dialog);

// The folders that may hold Qt's translations (qtbase_ja.qm), first match wins: Qt's own
// folder, then translations\ beside the program, where a Windows installation keeps them.
QStringList QtTranslationDirs();
