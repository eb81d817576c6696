#pragma once

#include "client/memo/memo_editing.h"
#include "client/memo/qt/rich_text_document.h"

#include <QDialog>
#include <memory>

class QAction;
class QComboBox;
class QFontComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;

namespace kivo {

class ProtectedTextEdit;
class ShellOpener;
class MemoRuler;

// The memo editor: a modal rich-text editor with menus, two toolbars, a ruler and a status bar. It edits
// record and attachment memos and the memo stencil; the result text is its content as RTF (empty when
// it holds no text) once it has closed.
class RtfEditorWindow : public QDialog, public MemoEditorWindow {
    Q_OBJECT
public:
    explicit RtfEditorWindow(QWidget* parent = nullptr, ShellOpener* shell = nullptr);
    ~RtfEditorWindow() override;

    // ---- what editing a memo needs
    void load(const std::string& text) override;
    void setReadOnly(bool readOnly) override;
    void setCaption(const std::string& caption) override;
    void clearModified() override;
    void showModal() override;
    bool modified() const override;
    std::string resultText() const override;

    // ---- the editor's parts, for the window's tests and the layout store
    ProtectedTextEdit* editor() const { return edit_; }
    QAction* action(const char* objectName) const;
    QStatusBar* statusBar() const { return status_; }
    MemoRuler* ruler() const { return ruler_; }
    // The content as RTF now.
    std::string richText() const;
    // Loads a file as File/Open does; false when it cannot be read.
    bool loadFile(const QString& path);
    bool saveFile(const QString& path, bool selectionOnly = false);
    // Finds the text from the caret on; false (with the "not found" message) when there is none.
    bool findNext(const QString& text, bool caseSensitive = false);
    int replaceAll(const QString& text, const QString& by);
    void setFontColor(int entry);
    void setBackgroundColor(int entry);
    // The current paragraph's indents in points, and setting them (the ruler and the paragraph dialog).
    void applyIndents(int firstPoints, int leftPoints, int rightPoints);
    // Shows the selection's attributes on the buttons, boxes and status bar.
    void showSelection();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void reject() override;

private:
    void buildActions();
    void buildMenus(QWidget* menuHost);
    void buildToolbars();
    void textChanged();
    void mergeFormat(const QTextCharFormat& f);
    void toggleProperty(int property, bool internal);
    void setVertical(int alignment);
    void setAlignment(Qt::Alignment alignment);
    void toggleBullets();
    void undoKind(int kind);
    void openFile();
    void save();
    void saveAs();
    void saveSelected();
    void print();
    void find();
    void notFound(const QString& text);
    void replace();
    void fontDialog();
    void paragraphDialog();
    void insertPicture();
    void notAvailable();
    void labelCommands();
    void storeResult();
    QAction* add(const char* name, const QString& text, void (RtfEditorWindow::*slot)(),
                 const QKeySequence& keys = {});

    ProtectedTextEdit* edit_ = nullptr;
    MemoRuler* ruler_ = nullptr;
    QStatusBar* status_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* modifiedLabel_ = nullptr;
    QFontComboBox* fontName_ = nullptr;
    QComboBox* fontSize_ = nullptr;
    QMenu* colorMenu_ = nullptr;
    QMenu* backgroundMenu_ = nullptr;
    ShellOpener* shell_ = nullptr;
    memo::RichTextDocument converter_;
    QString fileName_;
    QString lastFind_;
    std::string result_;
    bool showing_ = false;
    bool closed_ = false;
    int undoKind_ = 0;
};

} // namespace kivo
