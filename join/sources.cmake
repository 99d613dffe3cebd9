list(APPEND CORE_SOURCES
    join/bitmapfile.cpp
    join/joinengine.cpp
    join/jpegstream.cpp
    join/layout.cpp
    join/picture.cpp)
list(APPEND UI_SOURCES
    join/joincommand.cpp)
