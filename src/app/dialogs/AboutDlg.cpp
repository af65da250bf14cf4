/*
 * Builds the version box as three columns side by side: the program's window icon, a column of
 * four text lines that takes the spare width, and the OK button at the top right. OK accepts the
 * dialog. DoModal turns the dialog's result into the program's own OK and Cancel ids. The last
 * text line comes from Edition, which is fixed when the program is built.
 */
#include "AboutDlg.h"

#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"
#include "common/Version.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDlg"));
    setWindowTitle(tr("ﾊﾞｰｼﾞｮﾝ情報"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    // The window icon is set by the program at start; a build without one shows no picture.
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QString lines[] = {
        QString::fromUtf8(texts::kAppTitle) + QStringLiteral(" Version ") +
            QString::fromUtf8(kProgramVersion),
        tr("ハンドヘルドコンピュータにシリアル回線で仮想ドライブを提供します"),
        QStringLiteral("Copyright (C) Quorvin"),
        Edition(),
    };
    auto* text = new QVBoxLayout;
    // The count matches the four entries of lines; each label is named line0..line3 by its place.
    for (int i = 0; i < 4; ++i) {
        auto* line = new QLabel(lines[i], this);
        line->setObjectName(QStringLiteral("line%1").arg(i));
        text->addWidget(line);
    }
    text->addStretch();

    auto* ok = new QPushButton(WindowText(texts::kButtonOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    // Stretch factor 1: any width the window gains goes to the text, so the icon and the button
    // keep their size.
    layout->addLayout(text, 1);
    layout->addLayout(buttons);
}

QString CAboutDlg::Edition() const {
    // The system the program was built for.
#ifdef Q_OS_WIN
    return tr("Windows/Qt 版");
#else
    return tr("Linux/Qt 版");
#endif
}

int CAboutDlg::DoModal() {
    // Closing the window rejects the dialog, so it gives the Cancel id just as Cancel would.
    return exec() == QDialog::Accepted ? ids::kIdOk : ids::kIdCancel;
}
