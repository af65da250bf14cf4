// What the window takes from the system it runs on: the log font it prefers and where Qt's own
// translations are.
#pragma once

#include <QStringList>

// The fixed-width Japanese fonts that the log takes first when no font is stored and the
// system's fixed-width font has no Japanese, where the system has them: on Windows MS Gothic
// (ＭＳ ゴシック), which every Japanese Windows has; elsewhere none, and the log finds one.
QStringList PreferredLogFamilies();

// The folders that may hold Qt's translations (qtbase_ja.qm), first match wins: Qt's own
// folder, then translations\ beside the program, where a Windows installation keeps them.
QStringList QtTranslationDirs();
