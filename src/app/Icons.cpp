#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Canvas(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

void DrawPlug(QPainter& p, bool connected) {
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(200, 170, 60));
    p.drawRect(1, 5, 5, 5);              // plug body
    p.drawLine(6, 6, 8, 6);              // pins
    p.drawLine(6, 9, 8, 9);
    p.setBrush(QColor(120, 120, 130));
    int x = connected ? 8 : 10;
    p.drawRect(x, 4, 5, 7);              // socket
    p.drawLine(x + 5, 7, 15, 7);         // cable
    if (!connected) {
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(8, 2, 10, 13);
    }
}

// One toolbar image, drawn on its 16 x 15 grid whatever the pixel density.
void DrawToolbarImage(QPainter& p, int index) {
    switch (index) {
    case 0: DrawPlug(p, true); break;
    case 1: DrawPlug(p, false); break;
    case 2:  // a folder
        p.setPen(QColor(120, 90, 10));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(1, 4, 13, 9);
        p.drawRect(1, 2, 5, 2);
        break;
    case 3:  // an eraser over a line of text
        p.setPen(QColor(60, 60, 60));
        p.drawLine(1, 12, 14, 12);
        p.setBrush(QColor(230, 120, 140));
        p.drawRect(4, 3, 8, 6);
        break;
    case 4:  // two pages
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 8, 10);
        p.drawRect(6, 4, 8, 10);
        break;
    case 5:  // a list
        p.setPen(QColor(30, 60, 140));
        for (int y = 2; y <= 12; y += 3) {
            p.drawPoint(2, y);
            p.drawLine(5, y, 14, y);
        }
        break;
    case 6:  // a slider panel
        p.setPen(QColor(60, 60, 60));
        for (int x = 3; x <= 12; x += 4)
            p.drawLine(x, 1, x, 13);
        p.setBrush(QColor(70, 130, 200));
        p.drawRect(2, 8, 2, 3);
        p.drawRect(6, 3, 2, 3);
        p.drawRect(10, 6, 2, 3);
        break;
    case 7:  // an arrow with a question mark
        p.setPen(QColor(20, 20, 20));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(1, 11), QPoint(4, 8), QPoint(7, 13)}));
        p.setPen(QColor(20, 60, 180));
        p.setFont(QFont(QStringLiteral("Sans"), 8, QFont::Bold));
        p.drawText(QRect(8, 0, 8, 15), Qt::AlignCenter, QStringLiteral("?"));
        break;
    default: break;
    }
}

}  // namespace

QIcon ToolbarImage(int index) {
    // The image is drawn anew for each pixel density instead of being scaled up, so that it stays
    // crisp on a screen at 2x or 3x.
    QIcon icon;
    for (int scale : {1, 2, 3}) {
        QPixmap pm = Canvas(16 * scale, 15 * scale);
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        // At 1x every line falls on a whole pixel; from 2x on the slanted ones are smoothed.
        p.setRenderHint(QPainter::Antialiasing, scale > 1);
        DrawToolbarImage(p, index);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pm = Canvas(size, size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        qreal s = size / 32.0;
        // A handheld with a disk on its screen.
        p.setPen(QPen(QColor(30, 30, 40), 1.5 * s));
        p.setBrush(QColor(70, 80, 110));
        p.drawRoundedRect(QRectF(4 * s, 2 * s, 24 * s, 28 * s), 3 * s, 3 * s);
        p.setBrush(QColor(170, 210, 160));
        p.drawRect(QRectF(7 * s, 5 * s, 18 * s, 12 * s));
        p.setBrush(QColor(40, 60, 140));
        p.drawRect(QRectF(11 * s, 7 * s, 10 * s, 8 * s));
        p.setBrush(QColor(220, 220, 220));
        p.drawRect(QRectF(13 * s, 7 * s, 6 * s, 3 * s));
        p.setBrush(QColor(200, 200, 210));
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF((8 + 6 * i) * s, 21 * s, 4 * s, 4 * s));
        icon.addPixmap(pm);
    }
    return icon;
}
