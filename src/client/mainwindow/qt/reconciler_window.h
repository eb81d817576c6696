#pragma once

#include "client/memo/qt/rich_text_document.h"

#include <QDialog>

class QDockWidget;
class QLabel;
class QSplitter;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;

namespace kivo {

class DmTeam;
class Reconciler;

// The reconciler (frmKivoReconciler): the logged versions of the open catalogue grouped by record, the
// tree of how they derive from each other (frmConflictRecordTree), the record as the catalogue has it
// beside the selected version, and the record and closing commands.
class ReconcilerWindow : public QDialog {
    Q_OBJECT
public:
    ReconcilerWindow(Reconciler& model, DmTeam& dm, QWidget* parent = nullptr);

    // Runs a command by its object name ("buLogToDic", ...), as a click does.
    void run(const char* command);
    QTreeWidget* view() const { return view_; }
    QTreeWidget* versionTree() const { return tree_; }
    QTextEdit* recordMemo() const { return dbMemo_; }
    void selectLine(int line);

    QDockWidget* treeWindow() const { return treeWindow_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showPanels();
    void storeMemo();
    void alignWindows();
    QGroupBox* panel(const QString& title, QLabel*& topic, QLabel*& status, QLabel*& due, QLabel*& note,
                     QTextEdit*& memo);

    Reconciler& model_;
    DmTeam& dm_;
    QTreeWidget* view_;
    QTreeWidget* tree_;
    QDockWidget* treeWindow_ = nullptr;
    QSplitter* panels_ = nullptr;
    QLabel *dbTopic_ = nullptr, *dbStatus_ = nullptr, *dbDue_ = nullptr, *dbNote_ = nullptr;
    QLabel *logTopic_ = nullptr, *logStatus_ = nullptr, *logDue_ = nullptr, *logNote_ = nullptr;
    QTextEdit *dbMemo_ = nullptr, *logMemo_ = nullptr;
    bool filling_ = false;
    memo::RichTextDocument dbConverter_; // keeps what the shown record memo's document cannot hold
    bool dbMemoRich_ = false;
};

} // namespace kivo
