list(APPEND CORE_SOURCES
    app/companions.cpp
    app/cursorfile.cpp
    app/settingstable.cpp)
list(APPEND UI_SOURCES
    app/appearance.cpp
    app/joincontroller.cpp
    app/mainwindow.cpp
    app/outputfolder.cpp
    app/settings.cpp
    app/splash.cpp
    app/widgets.cpp)
