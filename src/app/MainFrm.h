// The main window: menu, toolbar, status bar and the log view. It remembers its placement and
// refuses to close while a session is running.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class CDrivePanel;
class CTembrisw32App;
class CManualWindow;
class CTembrisw32View;
class QAction;
class QDockWidget;
class QLabel;
class QProgressBar;
class QMenu;
class QTextBrowser;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CTembrisw32App* app);
    ~CMainFrame() override;

    // Creation: the view first, then the toolbar and the status bar.
    void OnCreate();
    // Shows the window with its saved placement, then minimizes or maximizes it as saved.
    void ShowAtStart();
    // Once the log is ready at start: says in it what the settings held that could not be used.
    void ReportStartProblems();
    // Runs `then` once the window is on the screen (at most a few seconds later, for a window
    // that starts minimized): a question it brings up then comes in the middle of it.
    void WhenOnScreen(std::function<void()> then);

    CTembrisw32View* View() const { return m_view; }
    // The drive panel beside the log, and the dock that holds it.
    CDrivePanel* DrivePanel() const { return m_drivePanel; }
    QDockWidget* DriveDock() const { return m_driveDock; }
    CTembrisw32App* App() const { return m_app; }
    void SetPaneText(int indicatorId, const QString& text);
    QString PaneText(int indicatorId) const;
    void SetDocumentTitle(const QString& title);
    // Names the disk image that is the drive in the status bar; "" hides the pane.
    void ShowServedImage(const std::string& path);
    void AddToRecentList(const std::string& directory);
    void RebuildRecentMenu();
    // Sets every command's enabled state from its update rule.
    void UpdateCommandStates();
    // Carries out a command as a menu item, a key or the toolbar does: only if its rule allows.
    bool RunCommand(int id);
    QAction* Action(int id) const { return m_actions.value(id, nullptr); }
    QMenu* RecentMenu() const { return m_fileMenu; }
    // The manual shown last (null before any help was asked for).
    QTextBrowser* Manual() const;
    CManualWindow* ManualWindow() const;
    // The manual's topic for what is at hand: the menu item pointed at, the dialog (and its
    // page) in use, or the beginning for the main window itself.
    QString TopicAtHand() const;

    // True while context help waits for a click on the item that help is wanted on.
    bool InContextHelp() const { return m_contextHelp; }

public slots:
    // Help for what is at hand (F1, a dialog's help button).
    void OnHelp();
    // Opens the manual at `topic`; with `search`, the keyboard goes to its find field.
    void ShowManual(const QString& topic, bool search = false);
    void OnContextHelp();
    void OnAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PreCreateWindow();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateDrivePanel();
    void SavePlacement();
    void EndContextHelp();
    void ShowIdlePromptIfEmpty();
    QAction* MakeAction(int id);

    CTembrisw32App* m_app;
    CTembrisw32View* m_view = nullptr;
    std::vector<std::string> m_startProblems;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_pane101 = nullptr;
    QLabel* m_pane102 = nullptr;
    QLabel* m_paneImage = nullptr;
    QProgressBar* m_transferBar = nullptr;
    QDockWidget* m_driveDock = nullptr;
    CDrivePanel* m_drivePanel = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;   // where the recently used entries go
    QList<QAction*> m_recentActions;
    QMap<int, QAction*> m_actions;
    bool m_contextHelp = false;
    // The manual of the main window, and the one that belongs to the modal dialog it was asked
    // for from (it goes with that dialog).
    QPointer<CManualWindow> m_manual;
    QPointer<CManualWindow> m_dialogManual;
    QPointer<CManualWindow> m_lastManual;
};
