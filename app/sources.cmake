list(APPEND CORE_SOURCES
    app/companions.cpp
    app/cursorfile.cpp
    app/errorreport.cpp
    app/identity.cpp
    app/settingstable.cpp)
list(APPEND UI_SOURCES
    app/appearance.cpp
    app/centering.cpp
    app/listcommands.cpp
    app/mainwindow.cpp
    app/outputfolder.cpp
    app/percentslider.cpp
    app/settings.cpp
    app/splash.cpp
    app/widgets.cpp)
