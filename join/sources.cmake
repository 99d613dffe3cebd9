list(APPEND CORE_SOURCES
    join/bitmapfile.cpp
    join/joinengine.cpp
    join/joinjob.cpp
    join/jpegstream.cpp
    join/layout.cpp
    join/picture.cpp)
