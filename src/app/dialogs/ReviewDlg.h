// The review before a write-back: what the write-back would do with each file of the handheld
// (new, changed, the same as on the host, or not writable and why), with both sides' sizes and
// dates, a check box for each file that can be written, and the changes of a changed text file
// line by line. OK writes the checked files through the usual write-back; Cancel ends it before
// its first file.
#pragma once

#include "session/TextDiff.h"
#include "session/WriteBackPlan.h"

#include <QDialog>

#include <functional>
#include <set>

class CElidedLabel;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class CReviewDlg : public QDialog {
    Q_OBJECT
public:
    explicit CReviewDlg(QWidget* parent = nullptr);

    // Shows the plan and waits: 1 after OK (m_leftOut and m_bReplaceUnasked hold the answer),
    // 2 after Cancel or closing the window.
    int DoModal();
    // false: the plan is shown, new and changed files checked; true: the checks are read back.
    void UpdateData(bool save);

    WriteBackPlan m_plan;
    // The lines of a changed file: the caller reads both sides.
    std::function<session::TextChanges(const PlannedFile&)> m_changes;
    // The entries of the files unchecked.
    std::set<int> m_leftOut;
    // Existing host files are replaced without the overwrite question.
    bool m_bReplaceUnasked = false;

public slots:
    void accept() override;
    // The "Show changes" view of the file selected, when it is a changed text file.
    void OnShowChanges();

signals:
    void helpRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitColumns();
    QString StateText(PlanState state) const;
    QString ReasonText(const PlannedFile& file) const;
    QString SizeAndDate(uint64_t size, const std::string& date) const;
    const PlannedFile* SelectedFile() const;
    void SelectionChanged();

    CElidedLabel* m_directory = nullptr;
    QLabel* m_summary = nullptr;
    QTreeWidget* m_files = nullptr;
    QPushButton* m_showChanges = nullptr;
    QCheckBox* m_replaceUnasked = nullptr;
};

// The changes of one text file, the host's lines marked "-", the handheld's "+".
class CChangesDlg : public QDialog {
    Q_OBJECT
public:
    CChangesDlg(const PlannedFile& file, const session::TextChanges& changes, QWidget* parent = nullptr);

signals:
    void helpRequested();

private:
    QPlainTextEdit* m_text = nullptr;
};
