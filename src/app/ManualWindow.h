// The program's manual in a window of its own: the index of its topics, a find field that
// searches its text forwards and backwards, and the text itself. Closed with its button or Esc.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QTimer;

class CManualWindow : public QWidget {
    Q_OBJECT
public:
    // A manual opened from a modal dialog must belong to that dialog (owner): a modal dialog
    // blocks every window outside itself. Without an owner it is a window of its own.
    explicit CManualWindow(QWidget* owner = nullptr);
    QTextBrowser* Browser() const { return m_browser; }

    // Shows the window. One that is not on the screen yet opens over `near` (the window help was
    // asked from), whole within that screen's free area, also when `near` is at its edge.
    void ShowNear(QWidget* near);

    // Shows the topic (an anchor of the manual) at the top of the text, and marks it in the
    // index; an unknown topic shows the beginning.
    void ShowTopic(const QString& topic);
    // The topic marked in the index: the one shown last, or the one the reader scrolled to.
    QString CurrentTopic() const;
    // Puts the keyboard into the find field, its text selected, ready for a word.
    void StartSearch();
    // Finds the next (or previous) place of the find field's text, going round at the end;
    // false, and a note beside the field, when the manual does not hold it.
    bool FindNext(bool backward = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildIndex();
    // A picture is never wider than the text's column, which would make the text scroll to the
    // side: a wider one is shown smaller, at its own proportions.
    void FitPictures();
    // `frame` moved as little as it takes to lie within `area` (or its top left corner, when
    // it is larger).
    static QRect Within(QRect frame, const QRect& area);
    void KeepOnScreen();
    void FollowScroll(int value);
    int TopicRow(const QString& topic) const;

    QTextBrowser* m_browser;
    QListWidget* m_index;
    QLineEdit* m_find;
    QLabel* m_findNote;
    QStringList m_topics;  // the anchors of the index's rows, in order
    bool m_showing = false;  // a topic is being shown: scrolling does not move the index
    int m_picturesFitTo = -1;  // the column's width the pictures were last fitted to
    QTimer* m_keepOnScreen = nullptr;
    QElapsedTimer m_placedAt;
};
