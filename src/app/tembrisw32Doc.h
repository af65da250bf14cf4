// The document holds nothing of its own: a new document empties the log, makes it read-only and
// titles the window from the online state.
#pragma once

#include <QString>

class CMainFrame;

class CTembrisw32Doc {
public:
    explicit CTembrisw32Doc(CMainFrame* frame = nullptr) : m_frame(frame) {}
    void SetFrame(CMainFrame* frame) { m_frame = frame; }
    bool OnNewDocument();
    void SetTitle(const QString& title);
    const QString& GetTitle() const { return m_title; }

private:
    CMainFrame* m_frame;
    QString m_title;
};
