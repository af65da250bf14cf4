#include "app/tembrisw32.h"

#include "app/MainFrm.h"
#include "app/SystemLook.h"
#include "app/dialogs/GeneralSetupDlg.h"
#include "app/dialogs/StartDirectory.h"
#include "app/tembrisw32Doc.h"
#include "app/tembrisw32View.h"
#include "common/Texts.h"
#include "platform/UserProfile.h"
#include "session/Settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

void CRecentFileList::Load(IProfile* profile) {
    profile->Sync();
    m_entries.clear();
    for (int i = 1; i <= m_size; ++i) {
        std::string path = profile->GetProfileString(profile::kRecent, "File" + std::to_string(i), "");
        if (!path.empty())
            m_entries.push_back(path);
    }
}

void CRecentFileList::Save(IProfile* profile) const {
    profile->DeleteSection(profile::kRecent);
    int n = 1;
    for (const std::string& path : m_entries)
        if (!path.empty())
            profile->WriteProfileString(profile::kRecent, "File" + std::to_string(n++), path);
    profile->Sync();
}

void CRecentFileList::Add(IProfile* profile, const std::string& path) {
    Load(profile);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (static_cast<int>(m_entries.size()) > m_size)
        m_entries.resize(static_cast<size_t>(m_size));
    Save(profile);
}

void CRecentFileList::Remove(IProfile* profile, const std::string& path) {
    Load(profile);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    Save(profile);
}

CTembrisw32App::CTembrisw32App(IProfile* profile) : m_profile(profile) {
    if (!m_profile) {
        m_ownProfile = std::make_unique<CUserProfile>();
        m_profile = m_ownProfile.get();
    }
}

namespace {

// Installs a translation if it can be loaded. Without it the window still works, in the texts
// of their source.
std::unique_ptr<QTranslator> Install(const QString& name, const QString& directory) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, directory))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

void Remove(std::unique_ptr<QTranslator>* translator) {
    if (*translator)
        QCoreApplication::removeTranslator(translator->get());
    translator->reset();
}

}  // namespace

CTembrisw32App::~CTembrisw32App() {
    ExitInstance();
    Remove(&m_translator);
    Remove(&m_qtTranslator);
}

void CTembrisw32App::LoadLanguage() {
    Remove(&m_translator);
    Remove(&m_qtTranslator);
    std::string language =
        m_profile->GetProfileString(profile::kSettings, profile::kLanguage, CGeneralSetupDlg::kJapanese);
    m_english = language == CGeneralSetupDlg::kEnglish;
    const QString resources = QStringLiteral(":/i18n");
    if (m_english) {
        // The window's texts are Japanese at the source; Qt's own are English already.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_translator = Install(QStringLiteral("tembrisw32_en"), resources);
    } else {
        // Qt's own texts (the directory chooser, the font chooser, the log's context menu) in
        // Japanese as well, whatever the user's locale is; the window's own supplement, loaded
        // last, is looked up first.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        for (const QString& dir : QtTranslationDirs())
            if (!m_qtTranslator)
                m_qtTranslator = Install(QStringLiteral("qtbase_ja"), dir);
        m_translator = Install(QStringLiteral("tembrisw32_ja"), resources);
    }
}

bool CTembrisw32App::InitInstance(const QStringList& arguments) {
    LoadLanguage();
    m_recent.Load(m_profile);
    // The choosers open where the user was last.
    startdir::Remember(m_recent.Count() > 0 ? QString::fromStdString(m_recent[0]) : QString());
    m_doc = std::make_unique<CTembrisw32Doc>();
    m_frame = std::make_unique<CMainFrame>(this);
    m_doc->SetFrame(m_frame.get());
    m_frame->OnCreate();
    m_doc->OnNewDocument();
    m_frame->ReportStartProblems();
    m_frame->ShowAtStart();
    // Once the window is on the screen: sessions that a crash left unwritten, then what the
    // command line names.
    m_frame->WhenOnScreen([this, arguments] {
        if (m_frame)
            m_frame->View()->AskAboutUnfinishedSessions();
        if (m_frame)
            OpenCommandLine(arguments);
    });
    return true;
}

void CTembrisw32App::OpenCommandLine(const QStringList& arguments) {
    // The paths are taken as a drop on the window: a folder dropped on the program's icon or
    // given by a file manager's "Open with" opens as if dropped, and with Auto Connect the
    // session starts. A path that is not there is named in the log and left out.
    CTembrisw32View* view = m_frame->View();
    QStringList paths;
    for (const QString& argument : arguments) {
        QFileInfo info(argument);
        if (info.exists()) {
            paths << info.absoluteFilePath();
        } else {
            const std::string shown = QDir::toNativeSeparators(argument).toStdString();
            view->AppendLog(QString::asprintf(texts::kCantOpenNamed, shown.c_str()).toStdString(), 1);
        }
    }
    view->OpenPaths(paths);
}

void CTembrisw32App::ExitInstance() {
    if (m_exited)
        return;
    m_exited = true;
    if (m_frame)
        m_frame->hide();
    m_frame.reset();  // the view closes its port first if it is still open
    SaveSettings();
}

void CTembrisw32App::SaveSettings() {
    // The recently used list was stored as it changed: writing this window's copy now would
    // drop what another window stored since.
    if (m_ownProfile)
        static_cast<CUserProfile*>(m_ownProfile.get())->Sync();
}

void CTembrisw32App::EndOfDesktopSession(bool now) {
    if (!m_frame || m_ending)
        return;
    m_ending = true;
    m_frame->View()->SetNoQuestions(true);
    if (!now) {
        FinishEndOfDesktopSession(0);
        return;
    }
    // Inside a question that is still open the session cannot be ended safely: its state keeps
    // what the handheld saved, for the next start.
    if (!QApplication::activeModalWidget() && QThread::currentThread()->loopLevel() <= 1) {
        m_frame->View()->Session().EndWithoutQuestions();
        m_frame->close();
    }
    SaveSettings();
}

void CTembrisw32App::FinishEndOfDesktopSession(int tries) {
    constexpr int kTries = 100;
    constexpr int kPauseMs = 50;
    // A question open when the end came is left unanswered (cancelled), so that what asked it
    // comes to its own end before the session is ended under it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    const bool nested = QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1;
    if (nested && tries < kTries) {
        QTimer::singleShot(kPauseMs, m_frame.get(), [this, tries] { FinishEndOfDesktopSession(tries + 1); });
        return;
    }
    if (!nested) {
        m_frame->View()->Session().EndWithoutQuestions();
        m_frame->close();
    }
    SaveSettings();
    QCoreApplication::quit();
}

void CTembrisw32App::OnOpenRecentFile(int index) {
    if (!m_frame || index < 0 || index >= m_recent.Count())
        return;
    CTembrisw32View* view = m_frame->View();
    // What the drive holds unwritten is settled before the directory becomes the session's.
    if (view->IsOnline() || !view->Session().SettleUnwrittenFiles())
        return;
    const std::string entry = m_recent[index];
    // In the system's own form (C:\dir on Windows), as the session shows and joins paths.
    std::string path = QDir::toNativeSeparators(QString::fromStdString(entry)).toStdString();
    // Re-opening a directory makes it the session directory, as choosing it does: the files
    // the handheld makes go back where the others came from. The list keeps its order.
    view->Session().SetSessionDirectory(path);
    if (!view->Session().OpenDirectory(path))
        m_recent.Remove(m_profile, entry);
    m_frame->RebuildRecentMenu();
}
