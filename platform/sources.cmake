list(APPEND CORE_SOURCES
    platform/clock.cpp
    platform/dirlisting.cpp
    platform/eventpump.cpp
    platform/paths.cpp
    platform/settingsstore.cpp)
list(APPEND UI_SOURCES
    platform/qtplatform.cpp)
