// Writes the program's icon as a Windows icon file (src/app/resources/tembrisw32.ico), which the
// Windows build puts into tembrisw32.exe: Explorer, the Start menu and the installed programs
// show it. Each size that the program draws goes in as a PNG image, as Windows reads them.
//
// Usage: QT_QPA_PLATFORM=offscreen tembris_make_icon OUTPUT.ico
#include "app/Icons.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

namespace {

void PutU16(QByteArray* out, int value) {
    out->append(static_cast<char>(value & 0xFF));
    out->append(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(QByteArray* out, qint64 value) {
    PutU16(out, static_cast<int>(value & 0xFFFF));
    PutU16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tembris_make_icon OUTPUT.ico\n");
        return 2;
    }
    const QIcon icon = AppIcon();
    QList<QByteArray> images;
    QList<int> sizes;
    for (const QSize& size : icon.availableSizes()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!icon.pixmap(size).toImage().save(&buffer, "PNG"))
            return 1;
        images << png;
        sizes << size.width();
    }
    // The icon directory: a header, one entry a size, then the images.
    constexpr int kHeader = 6, kEntry = 16;
    QByteArray ico;
    PutU16(&ico, 0);
    PutU16(&ico, 1);  // an icon, not a cursor
    PutU16(&ico, static_cast<int>(images.size()));
    qint64 offset = kHeader + kEntry * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const int side = sizes[i] >= 256 ? 0 : sizes[i];  // 0 stands for 256
        ico.append(static_cast<char>(side));
        ico.append(static_cast<char>(side));
        ico.append('\0');  // no palette
        ico.append('\0');
        PutU16(&ico, 1);   // planes
        PutU16(&ico, 32);  // bits per pixel
        PutU32(&ico, images[i].size());
        PutU32(&ico, offset);
        offset += images[i].size();
    }
    for (const QByteArray& png : images)
        ico.append(png);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size())
        return 1;
    return 0;
}
