/*
 * A modal dialog in which the user ticks entries of a status list and gets the ticked texts back.
 * The constructor makes the list and four buttons as children of the dialog. It connects filter to
 * accept, cancel to reject, and the other two buttons to checkAll and invertChecks. ask() sets the
 * texts in the current language, refills the list unchecked, runs the dialog, and reads the check
 * states back only when the dialog was accepted.
 */
#include "client/filter/qt/status_filter_window.h"

#include "client/app/language.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivo {
namespace {

// Looks the message up in the current language through tr() and converts it for Qt.
QString text(Msg message) {
    return QString::fromStdString(kivo::tr(message));
}

} // namespace

StatusFilterWindow::StatusFilterWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("frmStatusFilter");
    list_ = new QListWidget(this);
    list_->setObjectName("clbStatus");
    filter_ = new QPushButton(this);
    filter_->setObjectName("btnFilter");
    // As the default button, filter is the one Enter presses in the dialog.
    filter_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("btnCancel");
    all_ = new QPushButton(this);
    all_->setObjectName("btnAll");
    invert_ = new QPushButton(this);
    invert_->setObjectName("btnInvert");
    connect(filter_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(all_, &QPushButton::clicked, this, &StatusFilterWindow::checkAll);
    connect(invert_, &QPushButton::clicked, this, &StatusFilterWindow::invertChecks);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all_);
    buttons->addWidget(invert_);
    buttons->addStretch();
    buttons->addWidget(filter_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    // Runs only after every button exists, since it sets their texts.
    retranslate();
}

StatusFilterWindow::~StatusFilterWindow() = default;

void StatusFilterWindow::retranslate() {
    setWindowTitle(text(Msg::strrstrStatusFilterCaption));
    filter_->setText(text(Msg::strrstrStatusFilterOk));
    cancel_->setText(text(Msg::strrstrStatusFilterCancel));
    all_->setText(text(Msg::strrstrStatusFilterAll));
    invert_->setText(text(Msg::strrstrStatusFilterInvert));
}

std::optional<std::vector<std::string>> StatusFilterWindow::ask(const std::vector<std::string>& entries) {
    // Set again on each call so that the texts follow a language chosen after the dialog was made.
    retranslate();
    setEntries(entries);
    // Closing the window or pressing Escape also rejects, so these give nullopt just like cancel.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return checkedEntries();
}

void StatusFilterWindow::setEntries(const std::vector<std::string>& entries) {
    // clear() deletes the items of an earlier call before the new ones are added.
    list_->clear();
    for (const auto& entry : entries) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

std::vector<std::string> StatusFilterWindow::checkedEntries() const {
    std::vector<std::string> checked;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            checked.push_back(list_->item(i)->text().toStdString());
    return checked;
}

void StatusFilterWindow::checkAll() {
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(Qt::Checked);
}

void StatusFilterWindow::invertChecks() {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        // Each item is flipped on its own: with A checked and B unchecked, one click leaves A
        // unchecked and B checked.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

} // namespace kivo
