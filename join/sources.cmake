list(APPEND CORE_SOURCES
    join/areareducer.cpp
    join/bitmapfile.cpp
    join/joinengine.cpp
    join/jpegstream.cpp
    join/layout.cpp
    join/picture.cpp
    join/pictureheaders.cpp
    join/sourcefile.cpp)
list(APPEND UI_SOURCES
    join/joincommand.cpp)
