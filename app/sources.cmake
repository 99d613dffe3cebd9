list(APPEND CORE_SOURCES
    app/errorreport.cpp)
list(APPEND UI_SOURCES
    app/appearance.cpp
    app/mainwindow.cpp
    app/outputfolder.cpp
    app/settings.cpp
    app/splash.cpp
    app/widgets.cpp)
