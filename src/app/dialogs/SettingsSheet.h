// The settings sheet: the port page and the general page behind one set of buttons. The sheet
// only shows and reads back the pages' members; the caller fills them before DoModal and applies
// them afterwards.
#pragma once

#include <QDialog>

class CComSetupDlg;
class CGeneralSetupDlg;
class QTabWidget;

class CSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsSheet(QWidget* parent = nullptr);

    // Loads both pages and shows the sheet on the port page. 1 after OK, when both pages have
    // been read back into their members; 2 after Cancel or closing the window, with the members
    // as they were.
    int DoModal();

    CComSetupDlg* ComPage() const { return m_comPage; }
    CGeneralSetupDlg* GeneralPage() const { return m_generalPage; }

public slots:
    void accept() override;

signals:
    void helpRequested();

private:
    void TurnPage(int step);

    QTabWidget* m_tabs = nullptr;
    CComSetupDlg* m_comPage = nullptr;
    CGeneralSetupDlg* m_generalPage = nullptr;
};
