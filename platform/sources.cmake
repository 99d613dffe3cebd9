list(APPEND PLATFORM_SOURCES
    platform/clock.cpp
    platform/dirlisting.cpp
    platform/errorreport.cpp
    platform/exif.cpp
    platform/jpegmarkers.cpp
    platform/outputfile.cpp
    platform/paths.cpp
    platform/settingsstore.cpp
    platform/sourcefile.cpp
    platform/systemerror.cpp
    platform/worker.cpp)
list(APPEND UI_SOURCES
    platform/ui/qtplatform.cpp)
