/*
 * Builds the Paragraph dialog from a ParagraphValues: seven labelled controls for indents,
 * alignment and spacing, with OK and Cancel wired to accept and reject. values() reads the
 * controls back in the struct's field order.
 */
#include "client/memo/qt/paragraph_dialog.h"

#include "client/app/language.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

namespace kivo {

namespace {
QSpinBox* spin(QWidget* parent, const char* name, int value, int minimum, int step = 1) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    // The range is set before the value, so a value outside QSpinBox's default range of 0 to 99 is
    // not clamped; every field tops out at 1584.
    s->setRange(minimum, 1584);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}
} // namespace

ParagraphDialog::ParagraphDialog(const ParagraphValues& v, QWidget* parent) : QDialog(parent) {
    setObjectName("frmRTFPara");
    setWindowTitle(QString::fromStdString(kivo::tr(Msg::strrstrParagraphCaption)));
    // Indents may go down to -1584; the spacing fields below start at 0, and line spacing steps by
    // 5.
    left = spin(this, "LeftIndent", v.left, -1584);
    right = spin(this, "RightIndent", v.right, -1584);
    first = spin(this, "FirstIndent", v.first, -1584);
    alignment = new QComboBox(this);
    alignment->setObjectName("Alignment");
    alignment->addItems({"Left", "Right", "Center"});
    // The index matches ParagraphValues::alignment: 0 left, 1 right, 2 center.
    alignment->setCurrentIndex(v.alignment);
    spaceBefore = spin(this, "SpaceBefore", v.spaceBefore, 0);
    spaceAfter = spin(this, "SpaceAfter", v.spaceAfter, 0);
    lineSpacing = spin(this, "LineSpacing", v.lineSpacing, 0, 5);
    auto* form = new QFormLayout(this);
    form->addRow("Left", left);
    form->addRow("Right", right);
    form->addRow("First line", first);
    form->addRow("Alignment", alignment);
    form->addRow("Space before", spaceBefore);
    form->addRow("Space after", spaceAfter);
    form->addRow("Line spacing", lineSpacing);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

ParagraphValues ParagraphDialog::values() const {
    // The braces must follow the field order of ParagraphValues, since the struct is
    // aggregate-initialized.
    return {left->value(),        right->value(),      first->value(),      alignment->currentIndex(),
            spaceBefore->value(), spaceAfter->value(), lineSpacing->value()};
}

} // namespace kivo
