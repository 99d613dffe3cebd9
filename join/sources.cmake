list(APPEND CORE_SOURCES
    join/bitmapfile.cpp
    join/bitmapwriter.cpp
    join/imagewriter.cpp
    join/joinengine.cpp
    join/joinjob.cpp
    join/jpegstream.cpp
    join/jpegwriter.cpp
    join/layout.cpp
    join/outputfile.cpp
    join/picture.cpp
    join/pngwriter.cpp
    join/rowsource.cpp
    join/streamedpiece.cpp
    join/tiffwriter.cpp)
