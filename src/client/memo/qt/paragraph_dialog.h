#pragma once

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace kivo {

// The values of the paragraph dialog, in points.
struct ParagraphValues {
    int left = 0, right = 0, first = 0;
    int alignment = 0; // 0 left, 1 right, 2 center
    int spaceBefore = 0, spaceAfter = 0, lineSpacing = 0;
    bool operator==(const ParagraphValues&) const = default;
};

// "Paragraph": indents, alignment and spacing of the current paragraph.
class ParagraphDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParagraphDialog(const ParagraphValues& values, QWidget* parent = nullptr);
    ParagraphValues values() const;

    QSpinBox* left = nullptr;
    QSpinBox* right = nullptr;
    QSpinBox* first = nullptr;
    QComboBox* alignment = nullptr;
    QSpinBox* spaceBefore = nullptr;
    QSpinBox* spaceAfter = nullptr;
    QSpinBox* lineSpacing = nullptr;
};

} // namespace kivo
