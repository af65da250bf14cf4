/*
 * Keeps the settings store in a QSettings object of the user's scope, in the system's native
 * format. Each section and entry become one slash-separated key, so backslash-separated sections
 * turn into nested groups. Integers are written as numbers and read back through their text, so a
 * number typed by hand into the file reads the same as one written here. Writes stay in the
 * QSettings object until Sync or the destructor flushes them.
 */
#include "platform/QtProfile.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace {
// Sections are named with backslashes ("Settings\Font"); in the settings file they are nested
// groups, which is what the registry's subkeys are.
QString Key(const std::string& section, const std::string& entry) {
    QString s = QString::fromStdString(section);
    s.replace('\\', '/');
    return s + '/' + QString::fromStdString(entry);
}
}  // namespace

CQtProfile::CQtProfile()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Quorvin"),
                                             QStringLiteral("tembrisw32"))) {}

// Flushes what is still pending, so values written just before the program ends reach the store.
CQtProfile::~CQtProfile() { m_settings->sync(); }

int CQtProfile::GetProfileInt(const std::string& section, const std::string& entry, int def) {
    QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid())
        return def;
    int value;
    // Anything that is no 32-bit number reads as missing.
    if (!ParseProfileInt(v.toString().trimmed().toStdString(), &value))
        return def;
    return value;
}

std::string CQtProfile::GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& def) {
    QVariant v = m_settings->value(Key(section, entry));
    if (!v.isValid())
        return def;
    // A value written as an integer comes back here as its decimal text.
    return v.toString().toStdString();
}

bool CQtProfile::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    m_settings->setValue(Key(section, entry), value);
    // setValue changes what the QSettings object holds; the status reports only errors QSettings
    // has met so far, so a failure to write the file may show only after a later sync.
    return m_settings->status() == QSettings::NoError;
}

bool CQtProfile::WriteProfileString(const std::string& section, const std::string& entry,
                                    const std::string& value) {
    m_settings->setValue(Key(section, entry), QString::fromStdString(value));
    return m_settings->status() == QSettings::NoError;
}

void CQtProfile::DeleteSection(const std::string& section) {
    QString s = QString::fromStdString(section);
    s.replace('\\', '/');
    // Removing a group name removes every key and subgroup below it.
    m_settings->remove(s);
}

bool CQtProfile::Has(const std::string& section, const std::string& entry) {
    return m_settings->contains(Key(section, entry));
}

void CQtProfile::Sync() { m_settings->sync(); }

std::string CQtProfile::FileName() const { return m_settings->fileName().toStdString(); }
