// The application object: starts the program, owns the settings store, the recently used list
// of directories, the document and the main frame.
#pragma once

#include "platform/Profile.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CTembrisw32Doc;
class QTranslator;

// The recently used directories, most recent first, at most four. The list is stored each time
// it changes, and every change is made to the list as it is stored then, with what another
// window stored meanwhile: neither a crash nor a second window loses an entry.
class CRecentFileList {
public:
    explicit CRecentFileList(int size = 4) : m_size(size) {}
    // Takes in the list as it is stored now.
    void Load(IProfile* profile);
    // Puts `path` on top (or moves it there) and stores the list.
    void Add(IProfile* profile, const std::string& path);
    // Takes `path` out and stores the list.
    void Remove(IProfile* profile, const std::string& path);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::string& operator[](int index) const { return m_entries[static_cast<size_t>(index)]; }

private:
    // The whole section is written anew with the entries that are not empty.
    void Save(IProfile* profile) const;

    int m_size;
    std::vector<std::string> m_entries;
};

class CTembrisw32App {
public:
    // Without a profile the settings file of the user is used.
    explicit CTembrisw32App(IProfile* profile = nullptr);
    ~CTembrisw32App();

    // Shows the window; `arguments` (the command line without the program) are then opened as
    // a drop on it.
    bool InitInstance(const QStringList& arguments = {});
    void ExitInstance();

    // The window's language from the setting "Language": "en" for English, anything else for
    // Japanese. Installs the translations before any window exists.
    void LoadLanguage();
    bool IsEnglish() const { return m_english; }

    IProfile* Profile() { return m_profile; }
    CRecentFileList& RecentFiles() { return m_recent; }
    CMainFrame* MainFrame() { return m_frame.get(); }
    CTembrisw32Doc* Document() { return m_doc.get(); }

    // Re-opens entry n of the recently used list (not while online). On a failure of the import
    // the entry is removed; otherwise the list keeps its order.
    void OnOpenRecentFile(int index);
    // Files and directories named on the command line, taken as a drop.
    void OpenCommandLine(const QStringList& arguments);
    // The desktop session ends (logout, shutdown, a request to end the program): the window
    // closes without a question. A session online ends, with its write-back when that needs no
    // question; files the drive keeps stay in their state for the next start; the settings are
    // saved. `now`: the system ends the process as soon as this returns, so it is done at once
    // as far as it can be; otherwise a question still open is first left unanswered.
    void EndOfDesktopSession(bool now = false);

private:
    void FinishEndOfDesktopSession(int tries);
    // The recently used list and the settings store, on the disk.
    void SaveSettings();

    std::unique_ptr<IProfile> m_ownProfile;
    IProfile* m_profile;
    CRecentFileList m_recent;
    std::unique_ptr<CTembrisw32Doc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_exited = false;
    bool m_ending = false;
    bool m_english = false;
    // The window's own translation, and Qt's translation of its own texts.
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_qtTranslator;
};
