list(APPEND UI_SOURCES
    app/appearance.cpp
    app/companions.cpp
    app/cursorfile.cpp
    app/joincontroller.cpp
    app/mainwindow.cpp
    app/outputfolder.cpp
    app/settings.cpp
    app/settingstable.cpp
    app/splash.cpp
    app/widgets.cpp)
