/*
 * Shows a record's attachments in a table and routes the user's keys, clicks, tooltips, drags and
 * drops to AttachmentCommands. AttachmentGridModel reads cells straight from the attachment
 * Dataset. It turns the AMPEL field into a coloured square with its text as tooltip, and the MEMO
 * field into a mark. It allows in-place editing of the text fields only while the grid has
 * switched editing on with F2. AttachmentGrid holds no data of its own: it asks the model for
 * field values and the commands for hints, drag content and every action. dropDataFrom turns an
 * outside drop's MIME data into the DropData the commands take.
 */
#include "client/mainwindow/qt/attachment_grid.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/attachments/attachment_path.h"
#include "client/attachments/drop_list.h"
#include "client/attachments/indicator.h"
#include "client/attachments/shell.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/command_rules.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "common/dataset.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QToolTip>
#include <QUrl>

namespace kivo {
namespace {

// MIME format under which a dragged mail arrives whole; it is read in dropDataFrom and accepted in
// acceptable().
constexpr auto mailMimeType = "message/rfc822";

} // namespace

// ------------------------------------------------------------------ the model

AttachmentGridModel::AttachmentGridModel(Dataset& attachments, std::vector<Column> columns, QObject* parent)
    : DatasetTableModel(attachments, std::move(columns), parent) {}

// Returns -1 for a row outside the dataset and 0 when the AMPEL value is null, so callers always
// get a code to pass to indicator::text and codeColor. The const_cast reaches dataset() from this
// const method.
int AttachmentGridModel::indicatorOf(int row) const {
    Dataset& table = const_cast<AttachmentGridModel*>(this)->dataset();
    if (row < 0 || row >= table.recordCount()) return -1;
    const Value v = table.rowAt(row).value(table.fieldIndex("AMPEL"));
    return v.isNull() ? 0 : static_cast<int>(v.toInt());
}

// Gives an empty string both for a row out of range and for a null value, so hint and type lookups
// never see a null.
std::string AttachmentGridModel::textOf(int row, const std::string& field) const {
    Dataset& table = const_cast<AttachmentGridModel*>(this)->dataset();
    if (row < 0 || row >= table.recordCount()) return {};
    const Value v = table.rowAt(row).value(table.fieldIndex(field));
    return v.isNull() ? std::string() : v.toString();
}

QVariant AttachmentGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const std::string& field = fieldOf(index.column());
    // The AMPEL cell shows no text. Its colour fills both background and foreground so the square
    // is uniform, and the indicator's text serves as tooltip and accessible text.
    if (field == "AMPEL") {
        const int code = indicatorOf(index.row());
        if (role == Qt::DisplayRole) return QString();
        if (role == Qt::ToolTipRole) return QString::fromLatin1(indicator::text(code).data());
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole)
            return colorFromBgr(indicator::codeColor(code));
        if (role == Qt::AccessibleTextRole) return QString::fromLatin1(indicator::text(code).data());
        return {};
    }
    // Other cells take their background from command_rules, which gets the 1-based row number (row
    // 0 passes 1) and whether the catalogue list is shown; an unset catalogueList counts as false.
    if (role == Qt::BackgroundRole)
        return colorFromBgr(
            command_rules::attachmentRowColor(index.row() + 1, catalogueList && catalogueList()));
    if (role == Qt::ForegroundRole) return QColor(Qt::black);
    // The memo text itself is never shown in the grid: a non-empty memo shows as a single mark
    // character, an empty one as nothing.
    if (field == "MEMO" && (role == Qt::DisplayRole || role == Qt::EditRole))
        return textOf(index.row(), "MEMO").empty() ? QString() : QStringLiteral("\u270E");
    return DatasetTableModel::data(index, role);
}

QVariant AttachmentGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // For the narrow AMPEL and MEMO columns the title moves from the display role to the tooltip;
    // other sections keep the base behaviour.
    const bool square = orientation == Qt::Horizontal && section >= 0 && section < columnCount() &&
                        (fieldOf(section) == "AMPEL" || fieldOf(section) == "MEMO");
    if (square && role == Qt::DisplayRole) return QString();
    if (square && role == Qt::ToolTipRole)
        return DatasetTableModel::headerData(section, orientation, Qt::DisplayRole);
    return DatasetTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags AttachmentGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = DatasetTableModel::flags(index);
    if (!index.isValid()) return f;
    f |= Qt::ItemIsDragEnabled;
    const std::string& field = fieldOf(index.column());
    const bool text = field == "FILENAME" || field == "NOTE" || field == "FILEPATH" || field == "UNCNAME";
    // Every valid cell can be dragged. Only FILENAME, NOTE, FILEPATH and UNCNAME can be edited,
    // and only while editing_ is on; F2 sets it and closeEditor clears it.
    if (!editing_ || !text) f &= ~Qt::ItemIsEditable;
    return f;
}

// ------------------------------------------------------------------ drops

DropData dropDataFrom(const QMimeData& mime) {
    DropData drop;
    // All local files are kept. Of the http and https addresses, only the first becomes webAddress
    // and later ones are dropped.
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile())
            drop.files.push_back(url.toLocalFile().toStdString());
        else if ((url.scheme() == "http" || url.scheme() == "https") && drop.webAddress.empty())
            drop.webAddress = url.toString().toStdString();
    }
    // A mail arrives as one payload under the RFC 822 type and is kept whole as one entry.
    if (mime.hasFormat(mailMimeType)) drop.mails.push_back(mime.data(mailMimeType).toStdString());
    if (mime.hasText()) {
        const QString text = mime.text().trimmed();
        // Empty lines are skipped and each line is trimmed; e.g. text " a \n\n b " gives the lines
        // "a" and "b".
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
            drop.textLines.push_back(line.trimmed().toStdString());
        // A browser's address dragged as plain text.
        if (drop.files.empty() && drop.webAddress.empty() && drop.textLines.size() == 1 &&
            isWebAddress(drop.textLines.front()))
            drop.webAddress = drop.textLines.front();
    }
    return drop;
}

// ------------------------------------------------------------------ the grid

AttachmentGrid::AttachmentGrid(AttachmentGridModel* model, AttachmentCommands& commands, QWidget* parent)
    : QTableView(parent), model_(model), commands_(commands) {
    setObjectName("DBG_Attachments");
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or typing opens an editor; only F2 calls edit() directly.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    // DropOnly keeps the view from starting its own drags; drags out go through startDragOut after
    // the hold checked in mouseMoveEvent.
    setDragDropMode(QAbstractItemView::DropOnly);
    setMouseTracking(true);
}

void AttachmentGrid::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is dropped so that keypad Delete, Enter and arrows count as unmodified
    // keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Delete:
        // Delete with any modifier is swallowed as well, but deletes nothing.
        if (mods == Qt::NoModifier) commands_.deleteHere(true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commands_.open();
        return;
    case Qt::Key_F2:
        // F2 does nothing while read-only, which is the start state until setReadOnly(false). It
        // also does nothing when accessLevel is set and reports below 3.
        if (readOnly_ || (accessLevel && accessLevel() < 3)) return;
        model_->setEditing(true);
        if (currentIndex().isValid()) edit(currentIndex());
        return;
    case Qt::Key_Up:
        // Ctrl+Up and Ctrl+Down move the attachment; plain arrows fall through to the view's
        // navigation.
        if (mods == Qt::ControlModifier) return commands_.moveUp();
        break;
    case Qt::Key_Down:
        if (mods == Qt::ControlModifier) return commands_.moveDown();
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void AttachmentGrid::keyReleaseEvent(QKeyEvent* event) {
    // On F2's release the editor that the press opened selects its whole text, so typing replaces
    // the value.
    if (event->key() == Qt::Key_F2)
        if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex()))) editor->selectAll();
    QTableView::keyReleaseEvent(event);
}

void AttachmentGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Editing is switched off after the editor closes, so flags() reports the cells read-only
    // again before the commands learn that the edit ended.
    QTableView::closeEditor(editor, hint);
    model_->setEditing(false);
    commands_.editEnded();
}

void AttachmentGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Double clicks outside a cell or on an empty grid do nothing.
    if (!index.isValid() || model_->rowCount() == 0) return;
    setCurrentIndex(index);
    if (model_->fieldOf(index.column()) == "MEMO") {
        // The memo needs an access level above 2; with no accessLevel set, the check is skipped.
        if (accessLevel && accessLevel() <= 2) {
            statusWarning(kivo::tr(Msg::strrstrUnsufficentRightsForAction));
            return;
        }
        if (editMemo) editMemo();
        return;
    }
    // Any other column opens the attachment, as Enter does.
    commands_.open();
}

void AttachmentGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only a left press starts the hold timer and records the point where a drag must begin.
        pressed_.start();
        pressPoint_ = event->position().toPoint();
    }
    QTableView::mousePressEvent(event);
}

void AttachmentGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing ends the hold, so a later move cannot start a drag from an old press.
    pressed_.invalidate();
    QTableView::mouseReleaseEvent(event);
}

// A drag out starts only after the button was held for half a second and then moved: a quick click and
// move stays a selection.
void AttachmentGrid::mouseMoveEvent(QMouseEvent* event) {
    // Example: pressed at (10,10) and moved after 600 ms to (11,12), the Manhattan distance is 3,
    // so the drag starts. At (11,10) it is 1, and the view handles the move. The press point must
    // lie over a cell.
    if ((event->buttons() & Qt::LeftButton) && pressed_.isValid() && pressed_.elapsed() >= dragHoldMs &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= 2 &&
        indexAt(pressPoint_).isValid()) {
        // The timer is invalidated first so that moves during the drag cannot start another one.
        pressed_.invalidate();
        startDragOut();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void AttachmentGrid::startDragOut() {
    // There is nothing to drag when the commands give no text; the file URL is added only when a
    // local file path comes back.
    const std::string text = commands_.dragText();
    if (text.empty()) return;
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(text));
    const std::string file = commands_.dragFilePath();
    if (!file.empty()) mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // Copy and link are offered, with copy as the default; exec blocks until the drop ends.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

bool AttachmentGrid::acceptable(const QMimeData* mime, QObject* source) const {
    if (!mime) return false;
    // The program's own data goes through acceptsInternal, and any other data from inside the
    // program is refused. Outside data needs URLs, text or a mail.
    if (acceptsInternal && acceptsInternal(*mime, source)) return true;
    if (source) return false;
    return mime->hasUrls() || mime->hasText() || mime->hasFormat(mailMimeType);
}

void AttachmentGrid::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptable(event->mimeData(), event->source())) return event->ignore();
    // Drags from inside the program show as a link, outside ones as a copy.
    event->setDropAction(event->source() ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

void AttachmentGrid::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptable(event->mimeData(), event->source())) return event->ignore();
    event->setDropAction(event->source() ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

void AttachmentGrid::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime) return event->ignore();
    // internalDrop gets the first try. An inside drop it does not take only warns. Only outside
    // drops reach the commands, with Ctrl passed as a flag.
    if (internalDrop && internalDrop(*mime, event->source())) {
        // taken: a record of the tree
    } else if (event->source()) {
        statusWarning(kivo::tr(Msg::strrstrInvalidDragSource));
    } else {
        commands_.dropFromOutside(dropDataFrom(*mime), event->modifiers() & Qt::ControlModifier);
    }
    // The event is accepted even after the warning.
    event->setDropAction(event->source() ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

// The kind of a file attachment in the desktop's words ("PDF document"); nothing for links.
QString AttachmentGrid::typeNameOf(int row) const {
    // Rows whose FILEPATH isLinkFolder accepts have no type name.
    if (isLinkFolder(model_->textOf(row, "FILEPATH"))) return {};
    // One MIME database is shared by all calls. The type is found from the file name's extension
    // only, so the file need not exist.
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(QString::fromStdString(model_->textOf(row, "FILENAME")),
                                                 QMimeDatabase::MatchExtension);
    // The default type means the extension is unknown, which gives an empty name.
    return type.isDefault() ? QString() : type.comment();
}

bool AttachmentGrid::viewportEvent(QEvent* event) {
    // Only tooltip events are handled here; everything else goes to the view.
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString hint;
    if (index.isValid()) {
        const int row = index.row();
        // Hints are tried in order: the commands' hint for the column and row, then the model's
        // tooltip (the AMPEL text), then the file's type name for FILENAME cells.
        hint = QString::fromStdString(
            commands_.hintFor(model_->fieldOf(index.column()), model_->indicatorOf(row),
                              model_->textOf(row, "FILEPATH"), model_->textOf(row, "FILENAME")));
        if (hint.isEmpty()) hint = model_->data(index, Qt::ToolTipRole).toString();
        if (hint.isEmpty() && model_->fieldOf(index.column()) == "FILENAME") hint = typeNameOf(row);
    }
    // An empty hint hides any shown tooltip, and the event is consumed either way.
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), hint, viewport());
    return true;
}

} // namespace kivo
