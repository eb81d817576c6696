#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QTextEdit;

namespace kivo {

class Dataset;
class MemoStencil;

// The stencil test window ("KIVO! MemoStencil Test - Editor"): the current record's values next to the
// placeholders, the stencil and the result of filling it. A double click on the stencil edits it in the
// memo editor.
class StencilWindow : public QDialog {
    Q_OBJECT
public:
    // Edits a text in the memo editor: the new text, or nothing when it was not modified.
    using EditText = std::function<bool(const std::string& text, std::string& edited)>;

    StencilWindow(MemoStencil& stencil, Dataset& records, EditText editText, QWidget* parent = nullptr);

    // Shows the stencil and the record's values again (the window's activation).
    void refresh();
    // Fills the stencil from the current record into the result box.
    void applyStencil();
    // The stencil box's double click.
    void editStencil();

    QTextEdit* stencilBox() const { return stencil_; }
    QTextEdit* resultBox() const { return result_; }
    QLineEdit* fieldBox(int placeholder) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showRich(QTextEdit* box, const std::string& text);

    MemoStencil& stencil_model_;
    Dataset& records_;
    EditText editText_;
    QLineEdit* fields_[5] = {};
    QTextEdit* stencil_ = nullptr;
    QTextEdit* result_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace kivo
