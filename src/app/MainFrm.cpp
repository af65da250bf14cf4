#include "app/MainFrm.h"

#include "app/ActivationKeeper.h"
#include "app/Commands.h"
#include "app/DrivePanel.h"
#include "app/HelpTopics.h"
#include "app/Icons.h"
#include "app/ManualWindow.h"
#include "app/dialogs/AboutDlg.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "app/dialogs/WindowText.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"
#include "session/SessionFormat.h"
#include "session/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {
// The farthest a window's corner or size can reach on any desktop, in pixels.
constexpr int64_t kFarthest = 1 << 16;

// Pane 102: as wide as its string of sixty blanks, wider for a longer text while the window has
// room, narrower when it has not. A text too long for it (a deep path) shows its end, which
// names the directory, and loses its beginning ("…/handheld/2024/"); the whole text is in its
// tooltip. It never pushes the window wider or the other panes aside.
class CPathPane : public QLabel {
public:
    CPathPane(const QString& designText, QWidget* parent)
        : QLabel(parent), m_designWidth(fontMetrics().horizontalAdvance(designText)) {
        SetFullText(designText);
    }
    void SetFullText(const QString& text) {
        m_full = text;
        Elide();
        updateGeometry();
    }
    const QString& FullText() const { return m_full; }
    QSize sizeHint() const override {
        const int width = std::max(m_designWidth, fontMetrics().horizontalAdvance(m_full));
        return {width + Chrome(), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…/WWWWWW")) + Chrome(),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    int Chrome() const { return 2 * (margin() + frameWidth()) + std::max(indent(), 0) + 8; }
    void Elide() {
        const int room = std::max(0, contentsRect().width() - 2 * margin() - std::max(indent(), 0));
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideLeft, room);
        setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }

    int m_designWidth;
    QString m_full;
};
// The part of the window's width the drive panel takes at first, in percent.
constexpr int kDrivePanelShare = 45;
}  // namespace

// The window's resources live in a static library: they are registered by hand.
static void InitWindowResources() {
    Q_INIT_RESOURCE(app);
    Q_INIT_RESOURCE(pictures);
}

CMainFrame::CMainFrame(CTembrisw32App* app) : m_app(app) {
    InitWindowResources();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowIcon(AppIcon());
    PreCreateWindow();
}

CMainFrame::~CMainFrame() {
    EndContextHelp();
    qApp->removeEventFilter(this);
    delete m_manual.data();
    delete m_dialogManual.data();
}

void CMainFrame::PreCreateWindow() {
    IProfile* p = m_app->Profile();
    int left = p->GetProfileInt(profile::kWindow, profile::kLeft, 0);
    int top = p->GetProfileInt(profile::kWindow, profile::kTop, 0);
    int right = p->GetProfileInt(profile::kWindow, profile::kRight, 0);
    int bottom = p->GetProfileInt(profile::kWindow, profile::kBottom, 0);
    // All four 0: the platform places the window. Otherwise the saved rectangle is used as it is.
    // It is the inside of the window, as SavePlacement writes it: a window manager adds its frame
    // around it, so the window comes back exactly where it was. A rectangle that no window can
    // have (empty, turned over, or beyond any desktop) is left to the platform too.
    const int64_t width = int64_t{right} - left;
    const int64_t height = int64_t{bottom} - top;
    const bool stored = left != 0 || top != 0 || right != 0 || bottom != 0;
    const bool usable = width > 0 && height > 0 && width <= kFarthest && height <= kFarthest &&
                        std::abs(int64_t{left}) <= kFarthest && std::abs(int64_t{top}) <= kFarthest;
    if (stored && usable) {
        setGeometry(left, top, static_cast<int>(width), static_cast<int>(height));
    } else {
        if (stored)
            m_startProblems.push_back(session::FormatN(texts::kWindowPlaceUnusable, left, top, right, bottom));
        resize(640, 420);
    }
}

void CMainFrame::OnCreate() {
    m_view = new CTembrisw32View(this, m_app->Profile());
    setCentralWidget(m_view);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    m_view->OnCreate();
    CreateDrivePanel();
    connect(m_view, &QPlainTextEdit::copyAvailable, this,
            [this](bool available) { m_actions[ids::kEditCopy]->setEnabled(available); });
    UpdateCommandStates();
    // F1 in every window of the program, Qt's own dialogs included, and the help cursor.
    qApp->installEventFilter(this);
    new CActivationKeeper(this);
}

void CMainFrame::ReportStartProblems() { m_view->ReportStartProblems(m_startProblems); }

void CMainFrame::ShowAtStart() {
    show();
    // The saved show state takes effect once the window is on the screen.
    int state = m_app->Profile()->GetProfileInt(profile::kWindow, profile::kShow, 1);
    if (state == 2)
        QTimer::singleShot(0, this, [this] { showMinimized(); });
    else if (state == 3)
        QTimer::singleShot(0, this, [this] { showMaximized(); });
}

namespace {

// Waits for a window to be exposed: a window manager maps it, and places it, a moment after
// show(). Then, or when the window never shows (it starts minimized), runs its task once.
class CExposureWait : public QObject {
public:
    CExposureWait(QWindow* window, std::function<void()> then) : QObject(window), m_then(std::move(then)) {
        window->installEventFilter(this);
        QTimer::singleShot(kGiveUpMs, this, [this] { Run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { Run(); });
        return false;
    }

private:
    static constexpr int kGiveUpMs = 5000;
    void Run() {
        if (!m_then)
            return;
        auto then = std::move(m_then);
        m_then = nullptr;
        deleteLater();
        then();
    }
    std::function<void()> m_then;
};

}  // namespace

void CMainFrame::WhenOnScreen(std::function<void()> then) {
    QWindow* window = windowHandle();
    if (!window || window->isExposed()) {
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    new CExposureWait(window, std::move(then));
}

// ---------------------------------------------------------------------------------------------
// Commands

QAction* CMainFrame::MakeAction(int id) {
    const CommandText* c = FindCommand(id);
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    if (c) {
        action->setText(MenuText(c->menuText));
        if (*c->keys)
            action->setShortcut(QKeySequence(QString::fromLatin1(c->keys)));
        action->setStatusTip(PromptText(c->prompt));
        action->setToolTip(*c->tooltip ? TooltipText(c->tooltip) : action->text());
        if (c->image >= 0)
            action->setIcon(ToolbarImage(c->image));
    }
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    addAction(action);
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::CreateActions() {
    int count = 0;
    const CommandText* all = AllCommands(&count);
    for (int i = 0; i < count; ++i)
        MakeAction(all[i].id);
    // Copy also answers Ctrl+Insert.
    m_actions[ids::kEditCopy]->setShortcuts({QKeySequence(QStringLiteral("Ctrl+C")),
                                             QKeySequence(QStringLiteral("Ctrl+Insert"))});
    m_actions[ids::kEditCopy]->setEnabled(false);
    // The file list's key works although the menu does not show it.
    auto* listKey = new QAction(this);
    listKey->setObjectName(QStringLiteral("keyFileList"));
    listKey->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(listKey, &QAction::triggered, this, [this] { RunCommand(ids::kFileList); });
    addAction(listKey);
    m_actions[ids::kViewToolbar]->setCheckable(true);
    m_actions[ids::kViewStatusBar]->setCheckable(true);
    m_actions[ids::kViewDrivePanel]->setCheckable(true);
}

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    m_fileMenu = bar->addMenu(MenuText(menutext::kFile));
    m_fileMenu->setObjectName(QStringLiteral("menuFile"));
    m_fileMenu->addAction(m_actions[ids::kSelectDirectory]);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[ids::kFormat]);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[ids::kConnect]);
    m_fileMenu->addAction(m_actions[ids::kDisconnect]);
    // Our own items come after the design's and before the recently used list.
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[ids::kOpenImage]);
    m_fileMenu->addAction(m_actions[ids::kSaveImage]);
    m_fileMenu->addAction(m_actions[ids::kUnfinishedSessions]);
    m_fileMenu->addSeparator();
    // Unfinished sessions can appear while the program runs (another program was killed): the
    // menu looks again each time it opens.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    m_recentAnchor = m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[ids::kAppExit]);
    RebuildRecentMenu();
    // Another window may have stored a directory since: the list is the stored one.
    connect(m_fileMenu, &QMenu::aboutToShow, this, [this] {
        m_app->RecentFiles().Load(m_app->Profile());
        RebuildRecentMenu();
    });

    QMenu* edit = bar->addMenu(MenuText(menutext::kEdit));
    edit->setObjectName(QStringLiteral("menuEdit"));
    edit->addAction(m_actions[ids::kEditCopy]);
    edit->addSeparator();
    edit->addAction(m_actions[ids::kClearLog]);

    QMenu* view = bar->addMenu(MenuText(menutext::kView));
    view->setObjectName(QStringLiteral("menuView"));
    view->addAction(m_actions[ids::kViewToolbar]);
    view->addAction(m_actions[ids::kViewStatusBar]);
    view->addSeparator();
    view->addAction(m_actions[ids::kFileList]);
    // Our own item comes after the design's.
    view->addSeparator();
    view->addAction(m_actions[ids::kViewDrivePanel]);

    QMenu* settings = bar->addMenu(MenuText(menutext::kSettings));
    settings->setObjectName(QStringLiteral("menuSettings"));
    settings->addAction(m_actions[ids::kSettings]);
    settings->addAction(m_actions[ids::kChooseFont]);

    QMenu* help = bar->addMenu(MenuText(menutext::kHelp));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(m_actions[ids::kHelpIndex]);
    help->addAction(m_actions[ids::kHelpFinder]);
    help->addSeparator();
    help->addAction(m_actions[ids::kAppAbout]);
}

void CMainFrame::CreateToolBar() {
    // The title names the bar in the frame's menu of bars.
    m_toolBar = addToolBar(MenuText(menutext::kToolBarTitle));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->addAction(m_actions[ids::kConnect]);
    m_toolBar->addAction(m_actions[ids::kDisconnect]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[ids::kSelectDirectory]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[ids::kClearLog]);
    m_toolBar->addAction(m_actions[ids::kEditCopy]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[ids::kFileList]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[ids::kSettings]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[ids::kContextHelp]);
    m_actions[ids::kViewToolbar]->setChecked(true);
    connect(m_toolBar, &QToolBar::visibilityChanged, m_actions[ids::kViewToolbar], &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    QFontMetrics metrics(bar->font());
    // Panes 101 and 102 are as wide as their strings: two blanks and sixty blanks.
    m_pane101 = new QLabel(QStringLiteral("  "), bar);
    m_pane101->setObjectName(QStringLiteral("pane101"));
    m_pane101->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("  ")) + 8);
    m_pane102 = new CPathPane(QString(60, QLatin1Char(' ')), bar);
    m_pane102->setObjectName(QStringLiteral("pane102"));
    // Which disk image is the drive, when one is: our own pane, beside the design's two.
    m_paneImage = new QLabel(bar);
    m_paneImage->setObjectName(QStringLiteral("paneImage"));
    m_paneImage->hide();
    // The transfer in progress, while the handheld reads or writes (the drive panel keeps it).
    m_transferBar = new QProgressBar(bar);
    bar->addPermanentWidget(m_transferBar);
    bar->addPermanentWidget(m_paneImage);
    bar->addPermanentWidget(m_pane101);
    bar->addPermanentWidget(m_pane102);
    bar->showMessage(PromptText(menutext::kIdlePrompt));
    // When a prompt goes away the idle prompt comes back; a menu item without a prompt of its
    // own ("目次(&C)") leaves the pane empty while it is pointed at.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (!message.isEmpty())
            return;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            if (QAction* pointed = menu->activeAction(); pointed && !pointed->menu() && !pointed->isSeparator())
                return;
        ShowIdlePromptIfEmpty();
    });
    // A menu closed on such an item gives the idle prompt back.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, &CMainFrame::ShowIdlePromptIfEmpty); });
    m_actions[ids::kViewStatusBar]->setChecked(true);
}

void CMainFrame::CreateDrivePanel() {
    m_driveDock = new QDockWidget(tr("ドライブ"), this);
    m_driveDock->setObjectName(QStringLiteral("drivePanelDock"));
    m_drivePanel = new CDrivePanel(m_view->Session());
    m_drivePanel->SetProgressBar(m_transferBar);
    // The panel scrolls rather than hold the window at its own size: a small window stays small.
    auto* scroll = new QScrollArea(m_driveDock);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_drivePanel);
    m_driveDock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, m_driveDock);
    // Wide enough for the table's columns and the map beside the log.
    resizeDocks({m_driveDock}, {width() * kDrivePanelShare / 100}, Qt::Horizontal);
    // Shown unless the user hid it; that choice is kept for the next start. Hidden only as part
    // of the window (minimized, closing), it still counts as shown.
    IProfile* p = m_app->Profile();
    m_driveDock->setVisible(p->GetProfileInt(profile::kWindow, profile::kDrivePanel, 1) != 0);
    m_actions[ids::kViewDrivePanel]->setChecked(!m_driveDock->isHidden());
    connect(m_driveDock, &QDockWidget::visibilityChanged, this, [this, p] {
        const bool shown = !m_driveDock->isHidden();
        m_actions[ids::kViewDrivePanel]->setChecked(shown);
        p->WriteProfileInt(profile::kWindow, profile::kDrivePanel, shown ? 1 : 0);
    });
}

void CMainFrame::ShowIdlePromptIfEmpty() {
    QStatusBar* bar = statusBar();
    if (bar->currentMessage().isEmpty() && !m_contextHelp)
        bar->showMessage(PromptText(menutext::kIdlePrompt));
}

void CMainFrame::SetPaneText(int indicatorId, const QString& text) {
    if (indicatorId == ids::kPaneActivity && m_pane101)
        m_pane101->setText(text);
    else if (indicatorId == ids::kPaneDirectory && m_pane102)
        static_cast<CPathPane*>(m_pane102)->SetFullText(text);
}

QString CMainFrame::PaneText(int indicatorId) const {
    if (indicatorId == ids::kPaneActivity)
        return m_pane101 ? m_pane101->text() : QString();
    return m_pane102 ? static_cast<CPathPane*>(m_pane102)->FullText() : QString();
}

void CMainFrame::ShowServedImage(const std::string& path) {
    if (!m_paneImage)
        return;
    if (path.empty()) {
        m_paneImage->hide();
        m_paneImage->clear();
        return;
    }
    QString full = QString::fromStdString(path);
    m_paneImage->setText(WindowText(texts::image::kImagePane).arg(QFileInfo(full).fileName()));
    m_paneImage->setToolTip(full);
    m_paneImage->show();
}

void CMainFrame::SetDocumentTitle(const QString& title) {
    setWindowTitle(title + QStringLiteral(" - ") + QString::fromUtf8(texts::kAppTitle));
}

void CMainFrame::UpdateCommandStates() {
    if (!m_view)
        return;
    CTembrisSession& session = m_view->Session();
    for (int id : {ids::kSelectDirectory, ids::kConnect, ids::kDisconnect, ids::kFormat, ids::kOpenImage,
                   ids::kSaveImage, ids::kUnfinishedSessions})
        if (QAction* a = m_actions.value(id))
            a->setEnabled(session.IsCommandEnabled(id));
    ShowServedImage(session.ImagePath());
    // Recently used directories are grayed while online; the text that stands for an empty list
    // is always gray.
    bool haveEntries = m_app->RecentFiles().Count() > 0;
    for (QAction* a : m_recentActions)
        a->setEnabled(haveEntries && !session.IsOnline());
}

bool CMainFrame::RunCommand(int id) {
    if (!m_view)
        return false;
    CTembrisSession& session = m_view->Session();
    // The rule is asked again when the command arrives: a command whose rule is false does nothing.
    if (!session.IsCommandEnabled(id))
        return false;
    switch (id) {
    case ids::kClearLog: m_view->OnClearLog(); break;
    case ids::kChooseFont: m_view->OnChooseFont(); break;
    case ids::kSettings: m_view->OnSettings(); break;
    case ids::kOpenImage: m_view->OnOpenImage(); break;
    case ids::kSaveImage: m_view->OnSaveImage(); break;
    case ids::kUnfinishedSessions: m_view->OnUnfinishedSessions(); break;
    case ids::kEditCopy: m_view->copy(); break;
    case ids::kAppAbout: OnAbout(); break;
    case ids::kAppExit: close(); break;
    case ids::kContextHelp: OnContextHelp(); break;
    case ids::kHelpIndex: ShowManual(QString::fromLatin1(help::kContents)); break;
    case ids::kHelpFinder: ShowManual(QString::fromLatin1(help::kContents), true); break;
    case ids::kHelp:
    case ids::kDefaultHelp: OnHelp(); break;
    case ids::kViewToolbar: m_toolBar->setVisible(!m_toolBar->isVisible()); break;
    case ids::kViewDrivePanel: m_driveDock->setVisible(m_driveDock->isHidden()); break;
    case ids::kViewStatusBar: {
        bool show = !statusBar()->isVisible();
        statusBar()->setVisible(show);
        m_actions[ids::kViewStatusBar]->setChecked(show);
        break;
    }
    default:
        if (id >= ids::kRecentFirst && id <= ids::kRecentLast) {
            m_app->OnOpenRecentFile(id - ids::kRecentFirst);
            break;
        }
        session.OnCommand(id);
        break;
    }
    UpdateCommandStates();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Recently used directories

void CMainFrame::AddToRecentList(const std::string& directory) {
    m_app->RecentFiles().Add(m_app->Profile(), directory);
    RebuildRecentMenu();
}

void CMainFrame::RebuildRecentMenu() {
    if (!m_fileMenu)
        return;
    for (QAction* a : m_recentActions) {
        m_fileMenu->removeAction(a);
        m_actions.remove(a->data().toInt());
        delete a;
    }
    m_recentActions.clear();
    CRecentFileList& list = m_app->RecentFiles();
    if (list.Count() == 0) {
        auto* empty = new QAction(MenuText(menutext::kRecentEmpty), this);
        empty->setObjectName(QStringLiteral("recentEmpty"));
        empty->setEnabled(false);
        empty->setData(ids::kRecentFirst);
        // It stands in the place of the first entry and has that entry's prompt.
        empty->setStatusTip(PromptText(menutext::kRecentPrompt));
        m_fileMenu->insertAction(m_recentAnchor, empty);
        m_recentActions.append(empty);
        return;
    }
    bool online = m_view && m_view->IsOnline();
    for (int i = 0; i < list.Count(); ++i) {
        int id = ids::kRecentFirst + i;
        QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(list[i]));
        auto* a = new QAction(text, this);
        a->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        a->setData(id);
        a->setStatusTip(PromptText(menutext::kRecentPrompt));
        a->setEnabled(!online);
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_fileMenu->insertAction(m_recentAnchor, a);
        m_recentActions.append(a);
        m_actions.insert(id, a);
    }
}

// ---------------------------------------------------------------------------------------------
// Help and about

QString CMainFrame::TopicAtHand() const {
    // A menu that is open: the item pointed at.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        if (QAction* pointed = menu->activeAction(); pointed && !pointed->menu() && !pointed->isSeparator())
            return help::TopicOfCommand(pointed->data().toInt());
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* at = QApplication::focusWidget();
    if (modal && (!at || at->window() != modal))
        at = modal;
    // The main window itself: the manual from its beginning.
    if (!at || at->window() == this)
        return QString::fromLatin1(help::kContents);
    return help::TopicOfWidget(at);
}

void CMainFrame::OnHelp() {
    QString topic = TopicAtHand();
    // A menu closes with the help asked about its item.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        menu->close();
    ShowManual(topic);
}

void CMainFrame::ShowManual(const QString& topic, bool search) {
    // A modal dialog blocks every window outside itself, so help asked for from one opens a
    // manual that belongs to that dialog.
    QWidget* modal = QApplication::activeModalWidget();
    QPointer<CManualWindow>& manual = modal ? m_dialogManual : m_manual;
    if (manual && manual->parentWidget() != modal)
        delete manual.data();
    if (!manual)
        manual = new CManualWindow(modal);
    m_lastManual = manual;
    manual->ShowNear(modal ? modal : static_cast<QWidget*>(this));
    manual->raise();
    manual->activateWindow();
    manual->ShowTopic(topic);
    if (search)
        manual->StartSearch();
}

void CMainFrame::OnContextHelp() {
    // The pointer becomes the help cursor and the next click in the window, wherever it lands
    // (a menu, a toolbar button, the log), opens the manual instead of doing what it would do.
    // Esc, or leaving the window, ends the mode without help.
    if (m_contextHelp)
        return;
    m_contextHelp = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    statusBar()->showMessage(PromptText(menutext::kContextHelpPrompt));
}

void CMainFrame::EndContextHelp() {
    if (!m_contextHelp)
        return;
    m_contextHelp = false;
    QApplication::restoreOverrideCursor();
    statusBar()->showMessage(PromptText(menutext::kIdlePrompt));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!m_contextHelp) {
        // F1 in a dialog, Qt's own among them, asks for help as it does in the main window
        // (where the help command's key takes it) and in a menu (whose item it asks about). The
        // manual's own window has nothing to add.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() != this && !qobject_cast<CManualWindow*>(widget->window())) {
                OnHelp();
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool ours = widget && (widget->window() == this || qobject_cast<QMenu*>(widget->window()));
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!ours)
            break;
        EndContextHelp();
        {
            // The topic of what was clicked: a menu item (a gray one too), a toolbar button,
            // the log, a pane.
            QString topic;
            if (auto* menu = qobject_cast<QMenu*>(widget))
                if (QAction* item = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint()))
                    topic = help::TopicOfCommand(item->data().toInt());
            if (topic.isEmpty())
                topic = help::TopicOfWidget(widget);
            // A menu that is open closes with the click that asked about it.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            ShowManual(topic);
        }
        return true;
    case QEvent::MouseButtonRelease:
        return ours;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            EndContextHelp();
            return true;
        }
        break;
    case QEvent::StatusTip:
        // The prompt of context help stays while the pointer crosses items.
        return true;
    case QEvent::ApplicationDeactivate:
        EndContextHelp();
        break;
    case QEvent::WindowBlocked:
        // A question that comes up meanwhile (the handheld ended the session) is answered with
        // the ordinary pointer.
        if (watched == this)
            EndContextHelp();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

QTextBrowser* CMainFrame::Manual() const { return m_lastManual ? m_lastManual->Browser() : nullptr; }

CManualWindow* CMainFrame::ManualWindow() const { return m_lastManual.data(); }

void CMainFrame::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

// ---------------------------------------------------------------------------------------------
// Close

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Every way of closing meets this test: a running session must be ended first.
    if (m_view && m_view->IsOnline()) {
        m_view->ShowMessage(ids::kMsgOnline);
        event->ignore();
        return;
    }
    // Files the drive holds unwritten are not left behind unasked: written back, kept for the
    // next start, or the window stays. When nobody can answer (the desktop session ends) the
    // state keeps them, and the next start offers them.
    if (m_view && !m_view->NoQuestions() && !m_view->Session().SettleUnwrittenFiles()) {
        event->ignore();
        return;
    }
    EndContextHelp();
    SavePlacement();
    if (m_manual)
        m_manual->close();
    event->accept();
}

void CMainFrame::SavePlacement() {
    IProfile* p = m_app->Profile();
    // The restored rectangle, also when the window is minimized or maximized: the inside of the
    // window, without the frame that the window manager draws (PreCreateWindow restores it so).
    QRect r = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    if (!r.isValid())
        r = geometry();
    p->WriteProfileInt(profile::kWindow, profile::kLeft, r.left());
    p->WriteProfileInt(profile::kWindow, profile::kTop, r.top());
    p->WriteProfileInt(profile::kWindow, profile::kRight, r.left() + r.width());
    p->WriteProfileInt(profile::kWindow, profile::kBottom, r.top() + r.height());
    int show = isMinimized() ? 2 : isMaximized() ? 3 : 1;
    p->WriteProfileInt(profile::kWindow, profile::kShow, show);
}
