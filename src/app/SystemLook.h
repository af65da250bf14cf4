// What the window takes from the system it runs on: the log's default font and where Qt's own
// translations are.
#pragma once

#include <QFont>
#include <QStringList>

// The log's font when none is stored: a fixed-width font, so that the drive listing's columns
// line up, with Japanese in it where the system has one (on Windows, MS Gothic, which every
// Japanese Windows has: its kana and kanji are two letters wide).
QFont DefaultLogFont();

// The folders that may hold Qt's translations (qtbase_ja.qm), first match wins: Qt's own
// folder, then translations\ beside the program, where a Windows installation keeps them.
QStringList QtTranslationDirs();
