#include "imagelist/imagelistmodel.h"

namespace qw {

void ImageListModel::setText(int row, const QString& text) {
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
    beginInsertRows({}, count(), count() + static_cast<int>(texts.size()) - 1);
    m_entries += texts;
    endInsertRows();
}

void ImageListModel::insert(int row, const QString& text) {
    beginInsertRows({}, row, row);
    m_entries.insert(row, text);
    endInsertRows();
}

void ImageListModel::remove(int row) {
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void ImageListModel::clear() {
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

int ImageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_entries.at(index.row());
    return {};
}

QVariant ImageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Image File(s)");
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
