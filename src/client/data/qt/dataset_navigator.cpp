#include "client/data/qt/dataset_navigator.h"

#include "common/dataset.h"

#include <QAction>

namespace kivo {

DatasetNavigator::DatasetNavigator(Dataset& dataset, QWidget* parent) : QToolBar(parent), dataset_(dataset) {
    setObjectName("DBNavigator");
    struct Button {
        const char* name;
        const char* text;
        std::function<void()> step;
    };
    const Button buttons[] = {
        {"nbFirst", "|<", [this] { dataset_.first(); }},
        {"nbPrior", "<", [this] { dataset_.prior(); }},
        {"nbNext", ">", [this] { dataset_.next(); }},
        {"nbLast", ">|", [this] { dataset_.last(); }},
        {"nbInsert", "+",
         [this] {
             if (onInsert)
                 onInsert();
             else
                 dataset_.insert();
         }},
        {"nbDelete", "-",
         [this] {
             if (onDelete)
                 onDelete();
             else
                 dataset_.deleteRecord();
         }},
        {"nbEdit", "^", [this] { dataset_.edit(); }},
        {"nbPost", "\u2713", [this] { dataset_.post(); }},
        {"nbCancel", "x", [this] { dataset_.cancel(); }},
    };
    for (const auto& b : buttons) {
        QAction* a = addAction(QString::fromUtf8(b.text));
        a->setObjectName(b.name);
        connect(a, &QAction::triggered, this, [this, step = b.step] { run(step); });
    }
}

QAction* DatasetNavigator::action(const char* name) const {
    return findChild<QAction*>(name);
}

void DatasetNavigator::run(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        if (onError) onError(e);
    }
}

} // namespace kivo
