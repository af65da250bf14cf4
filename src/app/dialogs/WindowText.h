// The window's texts of src/common/Texts.h in the language the program runs in.
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString WindowText(const char* text) {
    return QCoreApplication::translate("texts", text);
}
