/*
 * A toolbar of nine actions that moves through, inserts, deletes, edits, posts and cancels records
 * of one dataset. Insert and delete can be taken over by the onInsert and onDelete callbacks.
 * Labels come from the language table in relabel, and every action runs through run, which passes
 * standard exceptions to onError.
 */
#include "client/data/qt/dataset_navigator.h"

#include "client/app/language.h"
#include "common/dataset.h"

#include <QAction>

namespace kivo {

DatasetNavigator::DatasetNavigator(Dataset& dataset, QWidget* parent) : QToolBar(parent), dataset_(dataset) {
    setObjectName("DBNavigator");
    struct Button {
        const char* name;
        const char* icon;
        std::function<void()> step;
    };
    const Button buttons[] = {
        {"nbFirst", "go-first", [this] { dataset_.first(); }},
        {"nbPrior", "go-previous", [this] { dataset_.prior(); }},
        {"nbNext", "go-next", [this] { dataset_.next(); }},
        {"nbLast", "go-last", [this] { dataset_.last(); }},
        {"nbInsert", "list-add",
         [this] {
             // An onInsert callback, when set, replaces the dataset's own insert. onDelete does
             // the same for delete.
             if (onInsert)
                 onInsert();
             else
                 dataset_.insert();
         }},
        {"nbDelete", "list-remove",
         [this] {
             if (onDelete)
                 onDelete();
             else
                 dataset_.deleteRecord();
         }},
        {"nbEdit", "document-edit", [this] { dataset_.edit(); }},
        {"nbPost", "dialog-ok-apply", [this] { dataset_.post(); }},
        {"nbCancel", "dialog-cancel", [this] { dataset_.cancel(); }},
    };
    for (const auto& b : buttons) {
        // Actions start without text. relabel, called at the end of the constructor, gives them
        // their captions.
        QAction* a = addAction(QIcon::fromTheme(b.icon), QString());
        a->setObjectName(b.name);
        // Each action keeps its own copy of the step, so it does not depend on the buttons array
        // that goes out of scope.
        connect(a, &QAction::triggered, this, [this, step = b.step] { run(step); });
    }
    relabel();
}

void DatasetNavigator::relabel() {
    const std::pair<const char*, Msg> hints[] = {
        {"nbFirst", Msg::strrstrNavFirst},   {"nbPrior", Msg::strrstrNavPrior},
        {"nbNext", Msg::strrstrNavNext},     {"nbLast", Msg::strrstrNavLast},
        {"nbInsert", Msg::strrstrNavInsert}, {"nbDelete", Msg::strrstrNavDelete},
        {"nbEdit", Msg::strrstrNavEdit},     {"nbPost", Msg::strrstrNavPost},
        {"nbCancel", Msg::strrstrNavCancel},
    };
    for (const auto& [name, hint] : hints) {
        // Actions are found by object name, so these names must match the ones set in the
        // constructor. The same translated hint serves as both text and tooltip.
        action(name)->setText(QString::fromStdString(kivo::tr(hint)));
        action(name)->setToolTip(QString::fromStdString(kivo::tr(hint)));
    }
}

QAction* DatasetNavigator::action(const char* name) const {
    // The result is null when no action has this name.
    return findChild<QAction*>(name);
}

void DatasetNavigator::run(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // Without an onError handler, a standard exception is swallowed. Other exception types are
        // not caught here.
        if (onError) onError(e);
    }
}

} // namespace kivo
