#pragma once

#include <QStringList>

namespace qw {

class ImageListModel;
class WindowPointer;
struct Platform;

// The commands that append entries to the image list: the file dialog, a folder scan for one
// extension, dropped files and folders, and the sample pictures beside the program.
class ImageAdder {
public:
    ImageAdder(ImageListModel& list, Platform& platform, WindowPointer& pointer);

    void addImageFiles();  // "Add Image File(s)"
    void addAllInFolder(); // "Add All Image File(s) In Folder"
    void addDropped(const QStringList& paths);
    void loadSamples(); // "Load Sample/Example Files"

private:
    ImageListModel& m_list;
    Platform& m_platform;
    WindowPointer& m_pointer;
};

} // namespace qw
