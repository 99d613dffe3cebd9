list(APPEND UI_SOURCES
    app/appearance.cpp
    app/centering.cpp
    app/companions.cpp
    app/cursorfile.cpp
    app/identity.cpp
    app/joincontroller.cpp
    app/listcommands.cpp
    app/mainwindow.cpp
    app/outputfolder.cpp
    app/percentslider.cpp
    app/settings.cpp
    app/settingstable.cpp
    app/splash.cpp
    app/startup.cpp
    app/widgets.cpp)
