// The program's manual in a window of its own, closed with its button or Esc.
#pragma once

#include <QWidget>

class QTextBrowser;

class CManualWindow : public QWidget {
    Q_OBJECT
public:
    // A manual opened from a modal dialog must belong to that dialog (owner): a modal dialog
    // blocks every window outside itself. Without an owner it is a window of its own.
    explicit CManualWindow(QWidget* owner = nullptr);
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};
