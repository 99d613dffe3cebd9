#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace qw {

// The image list: the ordered full paths that a join composes, top row first. Entries are plain
// texts, never compared, normalised or sorted; duplicates are allowed and there is no limit.
// Rows count from 0 here (the user's "entry 1" is row 0).
class ImageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return static_cast<int>(m_entries.size()); }
    QString text(int row) const { return m_entries.at(row); }
    const QStringList& entries() const { return m_entries; }

    void setText(int row, const QString& text);
    void append(const QString& text);
    // A batch of paths is one insertion, so the view lays out once.
    void append(const QStringList& texts);
    void insert(int row, const QString& text);
    void remove(int row);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

private:
    QStringList m_entries;
};

} // namespace qw
