list(APPEND CORE_SOURCES
    platform/clock.cpp
    platform/dirlisting.cpp
    platform/errorreport.cpp
    platform/paths.cpp
    platform/settingsstore.cpp
    platform/worker.cpp)
list(APPEND UI_SOURCES
    platform/ui/qtplatform.cpp)
