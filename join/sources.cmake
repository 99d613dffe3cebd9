list(APPEND CORE_SOURCES)
list(APPEND UI_SOURCES
    join/joincommand.cpp)
