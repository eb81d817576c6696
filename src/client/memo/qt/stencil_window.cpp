/*
 * Shows a test dialog for the memo stencil: read-only boxes with the current record's values for
 * the placeholders, the stencil itself, an Apply button and the filled-in result. refresh fills
 * the boxes from named Dataset columns and shows the model's stencil text, and applyStencil puts
 * MemoStencil::apply(records_) into the result box. A double click on the stencil box is caught by
 * eventFilter and passed to editText_, and the edited text is written back to the model. showRich
 * renders RTF and falls back to plain text, and showEvent repeats refresh each time the dialog
 * appears.
 */
#include "client/memo/qt/stencil_window.h"

#include "client/app/language.h"
#include "client/data/memo_stencil.h"
#include "client/memo/memo_codec.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/rtf_reader.h"
#include "common/dataset.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kivo {

namespace {
// The label of each placeholder's field; the catalogue number is shown as 0.
const char* const fieldLabels[] = {"KDBNr.= %KDBNO%", "Rec No. = %RECNO%", "Title = %TITLE%",
                                   "Author = %AUTHOR%", "Created = %DATE%"};
} // namespace

StencilWindow::StencilWindow(MemoStencil& stencil, Dataset& records, EditText editText, QWidget* parent)
    : QDialog(parent), stencil_model_(stencil), records_(records), editText_(std::move(editText)) {
    setObjectName("frmMemoStencil");
    setWindowTitle(QString::fromStdString(kivo::tr(Msg::strrstrMemoStencilTestCaption)));
    auto* fieldsGroup = new QGroupBox(QString::fromStdString(kivo::tr(Msg::strrstrStencilFieldsLabel)), this);
    auto* form = new QFormLayout(fieldsGroup);
    // One row per fieldLabels entry; the bound matches both that array and fields_, so i is also
    // the placeholder number fieldBox takes.
    for (int i = 0; i < 5; ++i) {
        fields_[i] = new QLineEdit(fieldsGroup);
        fields_[i]->setReadOnly(true);
        form->addRow(fieldLabels[i], fields_[i]);
    }
    auto* stencilGroup = new QGroupBox(QString::fromStdString(kivo::tr(Msg::strrstrStencilLabel)), this);
    stencil_ = new QTextEdit(stencilGroup);
    stencil_->setObjectName("rtfStencil");
    // The filter sits on the viewport because a QTextEdit receives its mouse events there, not on
    // the widget itself.
    stencil_->viewport()->installEventFilter(this);
    (new QVBoxLayout(stencilGroup))->addWidget(stencil_);
    auto* resultGroup = new QGroupBox(QString::fromStdString(kivo::tr(Msg::strrstrStencilResultLabel)), this);
    result_ = new QTextEdit(resultGroup);
    result_->setObjectName("rtfResult");
    result_->setReadOnly(true);
    (new QVBoxLayout(resultGroup))->addWidget(result_);
    apply_ = new QPushButton(QString::fromStdString(kivo::tr(Msg::strrstrStencilApply)), this);
    apply_->setObjectName("btnApply");
    connect(apply_, &QPushButton::clicked, this, &StencilWindow::applyStencil);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fieldsGroup);
    // Stretch 1 on both text groups shares any extra height between them, while the field group
    // and the button keep their size.
    layout->addWidget(stencilGroup, 1);
    layout->addWidget(apply_);
    layout->addWidget(resultGroup, 1);
    // Filled once here so the boxes have content before the first show; showEvent refreshes again.
    refresh();
}

// No range check: placeholder must be 0 to 4.
QLineEdit* StencilWindow::fieldBox(int placeholder) const {
    return fields_[placeholder];
}

// Only text that memo::isRichText accepts is parsed. If reading or converting throws a
// std::exception, the raw text is shown instead, so a damaged stencil still appears.
void StencilWindow::showRich(QTextEdit* box, const std::string& text) {
    if (memo::isRichText(text)) {
        memo::RichTextDocument converter;
        try {
            converter.toQt(memo::readMemoText(text), *box->document());
            return;
        } catch (const std::exception&) {
            // shown as it is
        }
    }
    box->setPlainText(QString::fromStdString(text));
}

void StencilWindow::refresh() {
    fields_[0]->setText("0");
    // Entry 0 is never looked up, because the loop starts at 1 and the first box is set above.
    const char* const columns[] = {nullptr, "ID_NR", "TOPIC", "ORIGINATOR", "CREATIONDATE"};
    for (int i = 1; i < 5; ++i) {
        // A column the dataset lacks (negative index) or an empty dataset leaves the box empty
        // instead of reading a value.
        const int column = records_.findField(columns[i]);
        fields_[i]->setText(column < 0 || records_.isEmpty()
                                ? QString()
                                : QString::fromStdString(records_.displayText(column)));
    }
    showRich(stencil_, stencil_model_.text());
    // Rich text is shown, not edited here; plain text may be tried out (it is not stored).
    stencil_->setReadOnly(memo::isRichText(stencil_model_.text()));
    // Cleared so a result filled from an earlier record is not shown next to new values.
    result_->clear();
}

void StencilWindow::applyStencil() {
    // Fills from the model's text, not from the stencil box, so plain text typed into the box to
    // try it out does not change the result.
    showRich(result_, stencil_model_.apply(records_));
}

void StencilWindow::editStencil() {
    // Without a callback a double click does nothing, though eventFilter still consumes it.
    if (!editText_) return;
    std::string edited;
    // A false return leaves the model and the box as they were.
    if (!editText_(stencil_model_.text(), edited)) return;
    stencil_model_.setText(edited);
    showRich(stencil_, edited);
    // The same read-only rule as refresh, applied to the newly edited text.
    stencil_->setReadOnly(memo::isRichText(edited));
}

bool StencilWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stencil_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        editStencil();
        // Returning true swallows the double click, so QTextEdit does not also select a word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void StencilWindow::showEvent(QShowEvent* event) {
    // Refreshed before the base handler, so the dialog appears with current values.
    refresh();
    QDialog::showEvent(event);
}

} // namespace kivo
