#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace qw {

// The image list: the ordered full paths that a join composes, top row first. Entries are plain
// texts, never normalised; duplicates are allowed and there is no limit. The list reorders itself
// only when the user asks (setEntries). Rows count from 0 here (the user's "entry 1" is row 0).
//
// Every change can be undone and redone, one step per change. A command that changes the list
// several times (a move, a drag from press to release, a folder walk that appends batch after
// batch while the window goes on) brackets its changes with beginUndoGroup() and endUndoGroup(),
// or holds an UndoGroup, so that they make one step. Groups nest: the step closes with the
// outermost end. Whatever changes the list while a group is open joins that group's step, and
// nothing can be undone or redone until it closes.
class ImageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Steps kept; older ones are forgotten. Each holds a copy of the list, whose texts it shares.
    static constexpr int kUndoSteps = 100;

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
    // Replaces the whole list at once, as a sort does; an equal list changes nothing.
    void setEntries(const QStringList& texts);

    void beginUndoGroup();
    void endUndoGroup();
    bool undoGroupOpen() const { return m_groupDepth > 0; }
    // Holds a group open for its lifetime.
    class UndoGroup {
    public:
        explicit UndoGroup(ImageListModel& list)
            : m_list(list) {
            m_list.beginUndoGroup();
        }
        ~UndoGroup() { m_list.endUndoGroup(); }
        UndoGroup(const UndoGroup&) = delete;
        UndoGroup& operator=(const UndoGroup&) = delete;

    private:
        ImageListModel& m_list;
    };

    bool canUndo() const { return !undoGroupOpen() && !m_undo.isEmpty(); }
    bool canRedo() const { return !undoGroupOpen() && !m_redo.isEmpty(); }
    // Each restores the whole list as it stood; false when there is nothing to do.
    bool undo();
    bool redo();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;

Q_SIGNALS:
    // canUndo() or canRedo() may have changed.
    void undoStateChanged();

private:
    // Called before every change: keeps the list as it stands as the step to go back to.
    void aboutToChange();
    void restore(const QStringList& texts);

    QStringList m_entries;
    QList<QStringList> m_undo;
    QList<QStringList> m_redo;
    int m_groupDepth = 0;
    bool m_groupRecorded = false;
};

} // namespace qw
