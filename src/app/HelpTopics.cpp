/*
 * Finds the manual's anchor for a command or a widget, with two fixed tables searched in order.
 * TopicOfCommand takes the recent-file ids as a range before the table and answers with the
 * contents for any id it does not know. TopicOfWidget walks from the widget up through its parents
 * and stops at the first that gives a topic: a toolbar button or a menu stands for the command id
 * in its action's data, any other widget is looked up by its object name, and a widget with a tab
 * widget among its direct children answers with the page shown.
 */
#include "app/HelpTopics.h"

#include "common/Ids.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace help {

namespace {

// A command id and the anchor its help opens.
struct CommandTopic {
    int id;
    const char* topic;
};

const CommandTopic kCommandTopics[] = {
    {ids::kSelectDirectory, kImport},
    {ids::kSettings, kSettings},
    {ids::kConnect, kConnect},
    {ids::kDisconnect, kWriteBack},
    {ids::kClearLog, kLog},
    {ids::kFormat, kFormat},
    {ids::kFileList, kListing},
    {ids::kChooseFont, kLog},
    {ids::kOpenImage, kImages},
    {ids::kSaveImage, kImages},
    {ids::kUnfinishedSessions, kUnfinished},
    {ids::kEditCopy, kLog},
    {ids::kAppAbout, kContents},
    {ids::kAppExit, kWriteBack},
    {ids::kHelpIndex, kHelp},
    {ids::kHelpFinder, kHelp},
    {ids::kContextHelp, kHelp},
    {ids::kHelp, kHelp},
    {ids::kDefaultHelp, kHelp},
    {ids::kViewToolbar, kWindow},
    {ids::kViewStatusBar, kWindow},
    {ids::kViewDrivePanel, kDrive},
};

// Dialogs, pages and parts of the window, by their object names.
struct WidgetTopic {
    const char* name;
    const char* topic;
};

const WidgetTopic kWidgetTopics[] = {
    {"dirSelDlg", kImport},
    {"openImageDlg", kImages},
    {"saveImageDlg", kImages},
    {"imageFailed", kImages},
    {"fontDialog", kLog},
    {"fileChkDlg", kOverwrite},
    {"inputBox", kOverwrite},
    {"reviewDlg", kReview},
    {"changesDlg", kReview},
    {"traceFile", kTrace},
    {"comSetupDlg", kLine},
    {"generalSetupDlg", kSettings},
    {"aboutDlg", kContents},
    {"unfinishedSessions", kUnfinished},
    {"unfinishedDlg", kUnfinished},
    {"unwrittenFiles", kUnfinished},
    {"confirmDiscard", kUnfinished},
    {"msg103", kImport},
    {"msg104", kLine},
    {"msg105", kWriteBack},
    {"msg106", kLine},
    {"msg107", kFormat},
    {"msg108", kFormat},
    {"msg109", kWriteBack},
    {"log", kLog},
    {"toolBar", kWindow},
    {"transferProgress", kDrive},
    {"drivePanelDock", kDrive},
    {"statusBar", kWindow},
    {"manualWindow", kHelp},
};

// A case-sensitive match of the whole object name; the first entry that matches wins.
QString FindWidgetTopic(const QString& name) {
    for (const WidgetTopic& t : kWidgetTopics)
        if (name == QLatin1String(t.name))
            return QString::fromLatin1(t.topic);
    return {};
}

}  // namespace

QString TopicOfCommand(int id) {
    // Every recent-file command is a way to import, so one range test covers them all before the
    // table.
    if (id >= ids::kRecentFirst && id <= ids::kRecentLast)
        return QString::fromLatin1(kImport);
    for (const CommandTopic& c : kCommandTopics)
        if (c.id == id)
            return QString::fromLatin1(c.topic);
    // Ids in neither the range nor the table open the contents.
    return QString::fromLatin1(kContents);
}

QString TopicOfWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // A toolbar button or a menu item stands for its command.
        if (auto* button = qobject_cast<const QToolButton*>(w); button && button->defaultAction())
            return TopicOfCommand(button->defaultAction()->data().toInt());
        // A menu answers with the item under the mouse or the keys.
        if (auto* menu = qobject_cast<const QMenu*>(w); menu && menu->activeAction())
            return TopicOfCommand(menu->activeAction()->data().toInt());
        QString topic = FindWidgetTopic(w->objectName());
        if (!topic.isEmpty())
            return topic;
        // A sheet of pages: the page that is shown.
        if (auto* tabs = w->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly); tabs && tabs->currentWidget())
            return TopicOfWidget(tabs->currentWidget());
    }
    // No widget up the chain had a topic.
    return QString::fromLatin1(kContents);
}

}  // namespace help
