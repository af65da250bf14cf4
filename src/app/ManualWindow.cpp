#include "app/ManualWindow.h"

#include "app/HelpTopics.h"
#include "app/Icons.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

CManualWindow::CManualWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("manualWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("tembrisw32 ﾍﾙﾌﾟ"));
    setWindowIcon(AppIcon());

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("manual"));
    m_browser->setOpenExternalLinks(false);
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
    // Typing searches as the word grows, from where the last match began.
    connect(m_find, &QLineEdit::textEdited, this, [this] {
        QTextCursor cursor = m_browser->textCursor();
        cursor.setPosition(cursor.selectionStart());
        m_browser->setTextCursor(cursor);
        FindNext(false);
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
    bool found = m_browser->find(text, flags);
    if (!found) {
        // Round the end (or the beginning) and on from the other side.
        QTextCursor cursor = m_browser->textCursor();
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        m_browser->setTextCursor(cursor);
        found = m_browser->find(text, flags);
    }
    m_findNote->setText(found ? QString() : tr("見つかりません"));
    return found;
}
