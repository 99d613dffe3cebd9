list(APPEND CORE_SOURCES
    imagelist/adding.cpp
    imagelist/datetaken.cpp
    imagelist/folderwalk.cpp
    imagelist/imagelistmodel.cpp
    imagelist/listorder.cpp)
list(APPEND UI_SOURCES
    imagelist/imagelistview.cpp
    imagelist/reorder.cpp)
