#include "imagelist/imagelistmodel.h"

namespace qw {

void ImageListModel::setText(int row, const QString& text) {
    aboutToChange();
    m_entries[row] = text;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
}

void ImageListModel::append(const QString& text) {
    insert(count(), text);
}

void ImageListModel::append(const QStringList& texts) {
    if (texts.isEmpty())
        return;
    aboutToChange();
    beginInsertRows({}, count(), count() + static_cast<int>(texts.size()) - 1);
    m_entries += texts;
    endInsertRows();
}

void ImageListModel::insert(int row, const QString& text) {
    aboutToChange();
    beginInsertRows({}, row, row);
    m_entries.insert(row, text);
    endInsertRows();
}

void ImageListModel::remove(int row) {
    aboutToChange();
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void ImageListModel::clear() {
    if (m_entries.isEmpty())
        return;
    aboutToChange();
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

void ImageListModel::setEntries(const QStringList& texts) {
    if (texts == m_entries)
        return;
    aboutToChange();
    restore(texts);
}

void ImageListModel::beginUndoGroup() {
    ++m_groupDepth;
    if (m_groupDepth == 1)
        Q_EMIT undoStateChanged();
}

void ImageListModel::endUndoGroup() {
    if (m_groupDepth == 0)
        return;
    if (--m_groupDepth == 0) {
        m_groupRecorded = false;
        Q_EMIT undoStateChanged();
    }
}

bool ImageListModel::undo() {
    if (!canUndo())
        return false;
    m_redo.append(m_entries);
    restore(m_undo.takeLast());
    Q_EMIT undoStateChanged();
    return true;
}

bool ImageListModel::redo() {
    if (!canRedo())
        return false;
    m_undo.append(m_entries);
    restore(m_redo.takeLast());
    Q_EMIT undoStateChanged();
    return true;
}

void ImageListModel::aboutToChange() {
    if (m_groupDepth > 0) {
        if (m_groupRecorded)
            return;
        m_groupRecorded = true;
    }
    // The copy shares its texts with the list; only the list's own array is copied once the
    // list changes.
    m_undo.append(m_entries);
    if (m_undo.size() > kUndoSteps)
        m_undo.removeFirst();
    m_redo.clear();
    if (m_groupDepth == 0)
        Q_EMIT undoStateChanged();
}

void ImageListModel::restore(const QStringList& texts) {
    // A reset, not moves: the view's references into the list (the dragged entry among them)
    // turn invalid instead of following texts that changed place.
    beginResetModel();
    m_entries = texts;
    endResetModel();
}

int ImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    // The tooltip is the whole path, which the column cuts off in the middle.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return m_entries.at(index.row());
    return {};
}

QVariant ImageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Image File(s)");
    return {};
}

Qt::ItemFlags ImageListModel::flags(const QModelIndex& index) const {
    // Files dropped from the file manager land on the list itself, never on an entry.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

Qt::DropActions ImageListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QStringList ImageListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

} // namespace qw
