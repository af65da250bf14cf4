// The program's only view: the log that fills the main window. Behind the screen it holds the
// session (port, drive, session directory, settings) and answers the session's questions with
// the program's message boxes and dialogs.
#pragma once

#include "session/TembrisSession.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <memory>

class CMainFrame;

class CTembrisw32View : public QPlainTextEdit, public ISessionUi {
    Q_OBJECT
public:
    // The log holds at most this many characters; the oldest lines make room for new ones.
    static constexpr int kLogLimit = 1048575;

    CTembrisw32View(CMainFrame* frame, IProfile* profile);
    ~CTembrisw32View() override;

    // Creation: reads the settings, gives the capacity to the drive, restores the log font.
    void OnCreate();
    // The log can be selected and copied, by mouse and keyboard, but not changed.
    void MakeReadOnly();
    CTembrisSession& Session() { return *m_session; }
    bool IsOnline() const { return m_session->IsOnline(); }

    // Commands of the view.
    void OnClearLog();
    void OnChooseFont();
    void OnSettings();
    // Disk images and unfinished sessions (ImageCommands.cpp).
    void OnOpenImage();
    void OnSaveImage();
    // At start: offers to write back, now or later, or to discard the sessions that ended
    // without their write-back.
    void AskAboutUnfinishedSessions();
    // File → Unfinished Sessions: lists them, and writes back or discards the one chosen.
    void OnUnfinishedSessions();
    // Files or directories as a drop brings them (the command line's as well): imported while
    // offline, a single directory as the session's directory.
    void OpenPaths(const QStringList& paths);
    // While the program ends with the desktop session nobody answers: every question is left
    // unasked (a Disconnect counts as confirmed, anything else as cancelled).
    void SetNoQuestions(bool on) { m_noQuestions = on; }
    bool NoQuestions() const { return m_noQuestions; }
    // Restores the log font from the settings (also used at creation).
    void LoadLogFont();
    // The log's font when none is stored.
    static QFont DefaultLogFont();
    static void SaveFont(IProfile* profile, const QFont& font);
    // False when no font is stored. A stored size no font can have is left out; `problem`, when
    // given, gets the log line that says so.
    static bool LoadFont(IProfile* profile, QFont* font, std::string* problem = nullptr);
    // Once the log is ready at start: what the settings held that could not be used (`more`
    // from the main frame, then the session's, then the font's).
    void ReportStartProblems(const std::vector<std::string>& more);

    // ISessionUi.
    void AppendLog(const std::string& text, int lineBreak) override;
    void SetStatusPane(const std::string& text, int indicatorId) override;
    int ShowMessage(int messageId) override;
    bool AskOverwrite(const std::string& fileInfo, int* action) override;
    bool AskName(const NameQuestion& question, std::string* name) override;
    FormatImageChoice AskFormatImage(const std::string& imagePath) override;
    bool ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) override;
    void SetTitle(const std::string& title) override;
    void SetAcceptDrops(bool accept) override;
    void RequestClose() override;
    void WakeForServer() override;
    bool ChooseDirectory(std::string* directory) override;
    bool CanChooseDirectory() const override { return true; }
    std::string FallbackDirectory() override;
    std::string RecoverCommand() const override;
    UnwrittenChoice AskAboutUnwritten(const UnwrittenFiles& files) override;
    void AddToRecentList(const std::string& directory) override;
    void CommandStateChanged() override;
    void BeginWait() override;
    void EndWait() override;
    int TextColumns(const std::string& text) const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void ProcessServerRequests();

private:
    class QuestionCursor;
    void TrimLog();
    std::string m_fontProblem;
    void ReportCapacityChange();

    CMainFrame* m_frame;
    IProfile* m_profile;
    std::unique_ptr<CTembrisSession> m_session;
    bool m_acceptDrops = true;
    int m_waitDepth = 0;  // BeginWait calls not yet ended
    bool m_noQuestions = false;
    // While online, the server's activity letters are also collected at this pace: the server
    // wakes the window for a letter alone only now and then.
    class QTimer* m_letterTimer = nullptr;
};
