#include "app/ManualWindow.h"

#include "app/HelpTopics.h"
#include "app/Icons.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Keeps the text where it is shown while the cursor is put somewhere in it.
class KeepView {
public:
    explicit KeepView(QTextBrowser* browser)
        : m_browser(browser), m_top(browser->verticalScrollBar()->value()),
          m_left(browser->horizontalScrollBar()->value()) {}
    ~KeepView() {
        m_browser->verticalScrollBar()->setValue(m_top);
        m_browser->horizontalScrollBar()->setValue(m_left);
    }

private:
    QTextBrowser* m_browser;
    int m_top;
    int m_left;
};

}  // namespace

CManualWindow::CManualWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("manualWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("tembrisw32 ﾍﾙﾌﾟ"));
    setWindowIcon(AppIcon());

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("manual"));
    m_browser->setOpenExternalLinks(false);
    // The manual is always longer than its window: a scroll bar that came and went as the text
    // is laid out would change the column's width, and the pictures' with it, under the reader.
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The resource follows the language of the window (the default locale).
    QFile file(QStringLiteral(":/manual.html"));
    if (file.open(QIODevice::ReadOnly))
        m_browser->setHtml(QString::fromUtf8(file.readAll()));

    m_index = new QListWidget(this);
    m_index->setObjectName(QStringLiteral("topics"));
    auto* indexLabel = new QLabel(tr("目次(&T)"), this);
    indexLabel->setBuddy(m_index);
    BuildIndex();

    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("find"));
    m_find->setClearButtonEnabled(true);
    auto* findLabel = new QLabel(tr("検索(&S)："), this);
    findLabel->setBuddy(m_find);
    auto* previous = new QPushButton(tr("前へ(&P)"), this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    auto* next = new QPushButton(tr("次へ(&N)"), this);
    next->setObjectName(QStringLiteral("findNext"));
    m_findNote = new QLabel(this);
    m_findNote->setObjectName(QStringLiteral("findNote"));
    auto* close = new QPushButton(tr("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("closeManual"));
    for (QPushButton* button : {previous, next, close})
        button->setAutoDefault(false);

    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(previous, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(next, &QPushButton::clicked, this, [this] { FindNext(false); });
    // Enter in the field, F3 and Shift+F3 anywhere in the window go on searching; Ctrl+F comes
    // back to the field.
    connect(m_find, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this, [this] { FindNext(false); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
            [this] { FindNext(true); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, &CManualWindow::StartSearch);
    // Typing searches as the word grows, from where the last match began; a word not found
    // leaves that match marked.
    connect(m_find, &QLineEdit::textEdited, this, [this] {
        const QTextCursor last = m_browser->textCursor();
        QTextCursor cursor = last;
        cursor.setPosition(cursor.selectionStart());
        m_browser->setTextCursor(cursor);
        if (!FindNext(false)) {
            KeepView keep(m_browser);
            m_browser->setTextCursor(last);
        }
    });
    connect(m_index, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_showing && row >= 0 && row < m_topics.size())
            ShowTopic(m_topics[row]);
    });
    connect(m_browser->verticalScrollBar(), &QScrollBar::valueChanged, this, &CManualWindow::FollowScroll);

    auto* search = new QHBoxLayout;
    search->addWidget(findLabel);
    search->addWidget(m_find, 1);
    search->addWidget(previous);
    search->addWidget(next);
    search->addWidget(m_findNote);
    auto* indexPane = new QWidget(this);
    auto* indexLayout = new QVBoxLayout(indexPane);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(indexLabel);
    indexLayout->addWidget(m_index, 1);
    auto* split = new QSplitter(this);
    split->addWidget(indexPane);
    split->addWidget(m_browser);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 480});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    setTabOrder(m_find, previous);
    setTabOrder(previous, next);
    setTabOrder(next, m_index);
    setTabOrder(m_index, m_browser);
    setTabOrder(m_browser, close);
    resize(720, 500);
    m_browser->setFocus();
    m_browser->viewport()->installEventFilter(this);
    m_keepOnScreen = new QTimer(this);
    m_keepOnScreen->setInterval(50);
    connect(m_keepOnScreen, &QTimer::timeout, this, &CManualWindow::KeepOnScreen);
}

bool CManualWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize)
        FitPictures();
    return QWidget::eventFilter(watched, event);
}

void CManualWindow::FitPictures() {
    QTextDocument* document = m_browser->document();
    const int column = m_browser->viewport()->width() - 2 * qCeil(document->documentMargin()) - 2;
    if (column <= 0 || column == m_picturesFitTo)
        return;
    m_picturesFitTo = column;
    struct Picture {
        int position;
        QTextImageFormat format;
    };
    QList<Picture> pictures;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures.append({it.fragment().position(), it.fragment().charFormat().toImageFormat()});
    // What the reader sees stays where it is while a picture above it changes its height: the
    // first block that begins in the view keeps its place.
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QScrollBar* bar = m_browser->verticalScrollBar();
    QTextBlock shown = document->lastBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (layout->blockBoundingRect(block).top() >= bar->value()) {
            shown = block;
            break;
        }
    }
    const qreal offset = layout->blockBoundingRect(shown).top() - bar->value();
    bool changed = false;
    for (Picture& picture : pictures) {
        QString name = picture.format.name();
        if (name.startsWith(QLatin1String("qrc:")))
            name = name.mid(3);
        const QSize natural = QImageReader(name).size();
        if (natural.isEmpty())
            continue;
        const int width = std::min(natural.width(), column);
        if (qRound(picture.format.width()) == width)
            continue;
        changed = true;
        picture.format.setWidth(width);
        picture.format.setHeight(qreal(natural.height()) * width / natural.width());
        QTextCursor cursor(document);
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
    if (!changed)
        return;
    const bool showing = m_showing;
    m_showing = true;
    bar->setValue(qRound(layout->blockBoundingRect(shown).top() - offset));
    m_showing = showing;
}

void CManualWindow::ShowNear(QWidget* near) {
    if (!isVisible()) {
        QScreen* screen = near ? near->screen() : this->screen();
        if (screen) {
            // The frame the window manager will add is not known before the window is shown:
            // the one it gave `near` stands in for it.
            QMargins frame;
            if (near && near->isVisible()) {
                const QRect outer = near->frameGeometry(), inner = near->geometry();
                frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
            }
            const QRect area = screen->availableGeometry();
            const QSize inside = size().boundedTo(area.size().shrunkBy(frame));
            resize(inside);
            QRect outer(QPoint(), inside.grownBy(frame));
            outer.moveCenter(near ? near->frameGeometry().center() : area.center());
            // A window's position is its frame's.
            move(Within(outer, area).topLeft());
            // A window manager places a window as it sees fit, and its frame is known only once
            // it is drawn: for a moment after it opens the window is kept within the screen.
            m_placedAt.start();
            m_keepOnScreen->start();
        }
    }
    show();
}

QRect CManualWindow::Within(QRect frame, const QRect& area) {
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

void CManualWindow::KeepOnScreen() {
    constexpr qint64 kSettleMs = 3000;
    if (!isVisible() || !screen() || m_placedAt.elapsed() > kSettleMs) {
        m_keepOnScreen->stop();
        return;
    }
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (!area.contains(frame))
        move(Within(frame, area).topLeft());
}

void CManualWindow::BuildIndex() {
    // Every heading of the manual is a topic; its anchor is the name the help asks for.
    for (QTextBlock block = m_browser->document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level < 2 || level > 3)
            continue;
        QString anchor;
        for (auto it = block.begin(); !it.atEnd() && anchor.isEmpty(); ++it) {
            const QStringList names = it.fragment().charFormat().anchorNames();
            if (!names.isEmpty())
                anchor = names.first();
        }
        if (anchor.isEmpty())
            continue;
        m_topics << anchor;
        auto* item = new QListWidgetItem(block.text().trimmed(), m_index);
        item->setData(Qt::UserRole, block.blockNumber());
    }
}

int CManualWindow::TopicRow(const QString& topic) const { return m_topics.indexOf(topic); }

void CManualWindow::ShowTopic(const QString& topic) {
    m_showing = true;
    int row = TopicRow(topic);
    if (row <= 0 || topic == QLatin1String(help::kContents)) {
        m_browser->verticalScrollBar()->setValue(0);
        row = m_topics.isEmpty() ? -1 : 0;
    } else {
        m_browser->scrollToAnchor(topic);
    }
    m_index->setCurrentRow(row);
    m_showing = false;
}

QString CManualWindow::CurrentTopic() const {
    int row = m_index->currentRow();
    return row >= 0 && row < m_topics.size() ? m_topics[row] : QString();
}

void CManualWindow::FollowScroll(int value) {
    if (m_showing)
        return;
    // The index marks the last topic whose heading has reached the top of the text.
    QAbstractTextDocumentLayout* layout = m_browser->document()->documentLayout();
    int row = 0;
    for (int i = 0; i < m_index->count(); ++i) {
        QTextBlock block = m_browser->document()->findBlockByNumber(m_index->item(i)->data(Qt::UserRole).toInt());
        if (layout->blockBoundingRect(block).top() <= value + 1)
            row = i;
    }
    m_showing = true;
    m_index->setCurrentRow(row);
    m_showing = false;
}

void CManualWindow::StartSearch() {
    // A search of its own: it begins where the reader is (the top of the text shown), and what
    // the last one found, or did not, is no longer said.
    m_findNote->clear();
    QTextCursor from = m_browser->cursorForPosition(QPoint(0, 0));
    from.clearSelection();
    KeepView keep(m_browser);
    m_browser->setTextCursor(from);
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
}

bool CManualWindow::FindNext(bool backward) {
    const QString text = m_find->text();
    if (text.isEmpty()) {
        m_findNote->clear();
        return false;
    }
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    const QTextCursor before = m_browser->textCursor();
    const int top = m_browser->verticalScrollBar()->value();
    bool found = m_browser->find(text, flags);
    if (!found) {
        // Round the end (or the beginning) and on from the other side.
        QTextCursor cursor = before;
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        m_browser->setTextCursor(cursor);
        found = m_browser->find(text, flags);
    }
    if (!found) {
        // Nothing found leaves the reader where they were, with the last place found marked,
        // so that a word typed further or a letter taken back goes on from there.
        m_browser->setTextCursor(before);
        m_browser->verticalScrollBar()->setValue(top);
    }
    m_findNote->setText(found ? QString() : tr("見つかりません"));
    return found;
}
