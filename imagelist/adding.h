#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <list>

namespace qw {

class ImageListModel;
class WalkJob;
class WindowPointer;
struct Platform;

// The commands that append entries to the image list: the file dialog, a folder scan for one
// extension, dropped files and folders, and the sample pictures beside the program. Folder walks
// run as jobs of their own, any number at once, each filling the list batch by batch while the
// window goes on.
class ImageAdder : public QObject {
    Q_OBJECT
public:
    ImageAdder(ImageListModel& list, Platform& platform, WindowPointer& pointer);
    ~ImageAdder() override;

    void addImageFiles();  // "Add Image File(s)"
    void addAllInFolder(); // "Add All Image File(s) In Folder"
    void addDropped(const QStringList& paths);
    void loadSamples(); // "Load Sample/Example Files"

    bool isWalking() const { return !m_walks.empty(); }
    // Stops every walk (the window is closing); what they had found stays.
    void cancelWalks();
    // True once every walk has returned before the deadline.
    bool waitForWalks(QDeadlineTimer deadline);

Q_SIGNALS:
    // A walk has ended and its report, if any, is up.
    void walkFinished();

private:
    // Starts a walk job; `ended` runs with the unreadable paths once it is over.
    void walk(const std::function<bool(WalkJob&)>& start,
              std::function<void(const QStringList& unreadable)> ended);

    ImageListModel& m_list;
    Platform& m_platform;
    WindowPointer& m_pointer;
    std::list<WalkJob*> m_walks;
};

} // namespace qw
