// The manual's topics, and which one belongs to each command, dialog and part of the window: F1,
// the help buttons, the help cursor and the Help menu all open the manual at the topic at hand.
// A topic is the name of an anchor in the manual (resources/manual.html and manual_en.html).
#pragma once

#include <QString>

class QWidget;

namespace help {

constexpr const char kContents[] = "contents";
constexpr const char kImport[] = "import";
constexpr const char kConnect[] = "connect";
constexpr const char kLine[] = "line";
constexpr const char kWriteBack[] = "writeback";
constexpr const char kOverwrite[] = "overwrite";
constexpr const char kReview[] = "review";
constexpr const char kImages[] = "images";
constexpr const char kUnfinished[] = "unfinished";
constexpr const char kTrace[] = "trace";
constexpr const char kFormat[] = "format";
constexpr const char kListing[] = "listing";
constexpr const char kDrive[] = "drive";
constexpr const char kLog[] = "log";
constexpr const char kWindow[] = "window";
constexpr const char kSettings[] = "settings";
constexpr const char kHelp[] = "help";
constexpr const char kHeadless[] = "headless";

// The topic of a command (a menu item, a toolbar button, a key).
QString TopicOfCommand(int id);
// The topic of a control, dialog or window: the nearest of it and its parents that has one;
// a dialog with pages answers with the page shown. The manual's contents when none has.
QString TopicOfWidget(const QWidget* widget);

}  // namespace help
