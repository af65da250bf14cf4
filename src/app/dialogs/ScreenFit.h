// What keeps a dialog that shows a long path within the screen: a label that shortens each line
// of its text in the middle, and the dialog's size held to the screen's free area.
#pragma once

#include <QLabel>
#include <QString>

class QWidget;

// A label for a path: each line of its text is shortened in the middle to the label's width
// ("/home/me/…/folder/file.txt"), so that the path's beginning and the file's name stay in
// sight however long the folder's path; the whole text is its tooltip. It asks for the room of
// the whole text, but takes less: it never widens its dialog beyond the screen.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_full;
};

// Holds a top-level widget within the free area of its screen (without the task bar): a size
// larger than that area is cut to it, and a place that leaves part of it outside is moved in.
void KeepWithinScreen(QWidget* window);
