list(APPEND CORE_SOURCES
    join/areareducer.cpp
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
    join/pictureheaders.cpp
    join/pngwriter.cpp
    join/rowsource.cpp
    join/sourcefile.cpp
    join/streamedpiece.cpp
    join/tiffwriter.cpp)
