/*
 * Resets the log shown by the frame's view and titles the window from its online state.
 */
#include "app/tembrisw32Doc.h"

#include "app/MainFrm.h"
#include "app/tembrisw32View.h"
#include "common/Texts.h"

// Fails, changing nothing, until SetFrame has given it a frame.
bool CTembrisw32Doc::OnNewDocument() {
    if (!m_frame)
        return false;
    CTembrisw32View* view = m_frame->View();
    view->clear();
    view->MakeReadOnly();
    SetTitle(QString::fromUtf8(view->IsOnline() ? texts::kOnline : texts::kOffline));
    return true;
}

void CTembrisw32Doc::SetTitle(const QString& title) {
    m_title = title;
    if (m_frame)
        m_frame->SetDocumentTitle(title);
}
