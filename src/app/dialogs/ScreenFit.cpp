/*
 * Keeps dialogs that show long paths within the screen. CElidedLabel keeps the full text in m_full
 * and shows each line shortened in its middle to the current width, elided again on every resize;
 * its size hints ask for the full width but accept about forty characters. KeepWithinScreen cuts a
 * window's size to the screen's free area and then moves the window in.
 */
#include "ScreenFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace {

// The room a label takes besides its text.
int Chrome(const QLabel& label) { return 2 * (label.margin() + label.frameWidth()); }

}  // namespace

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CElidedLabel::SetFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    Elide();
    updateGeometry();
}

QSize CElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    const QStringList lines = m_full.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Wide enough for the longest line, tall enough for every line of the full text.
    return {width + Chrome(*this), static_cast<int>(lines.size()) * metrics.lineSpacing() + Chrome(*this)};
}

QSize CElidedLabel::minimumSizeHint() const {
    // Room for about forty letters: the beginning and the end of a path, the name included.
    const QFontMetrics metrics(font());
    const int lines = static_cast<int>(m_full.count(QLatin1Char('\n'))) + 1;
    return {metrics.averageCharWidth() * 40 + Chrome(*this), lines * metrics.lineSpacing() + Chrome(*this)};
}

void CElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CElidedLabel::Elide() {
    const QFontMetrics metrics(font());
    // contentsRect leaves out the frame but not the label's margin, so the margin is taken off on
    // both sides; a label narrower than that gives 0.
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    QStringList lines = m_full.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, room);
    const QString shown = lines.join(QLatin1Char('\n'));
    // The text is set only when it changes, which avoids extra repaints and layout passes on each
    // resize.
    if (shown != text())
        setText(shown);
}

void KeepWithinScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame (title bar and borders) counts: the whole window has to fit.
    const QRect frame = window->frameGeometry();
    // The sizes of the title bar and borders, the difference between the frame and the client
    // area.
    const QSize furniture = frame.size() - window->size();
    const QSize room = free.size() - furniture;
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(std::min(window->width(), room.width()), std::min(window->height(), room.height()));
    QRect placed = window->frameGeometry();
    // For a free area 1920 wide from 0 and a frame 800 wide placed at 1500, the left edge is
    // clamped to 1120; std::max keeps the upper bound from falling below free.left() when the
    // frame is wider than the area.
    placed.moveLeft(std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), free.top(), std::max(free.top(), free.bottom() - placed.height() + 1)));
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}
