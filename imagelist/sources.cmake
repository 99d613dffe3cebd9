list(APPEND IMAGELIST_SOURCES
    imagelist/adding.cpp
    imagelist/datesortjob.cpp
    imagelist/datetaken.cpp
    imagelist/folderwalk.cpp
    imagelist/imagelistmodel.cpp
    imagelist/listorder.cpp
    imagelist/walkjob.cpp)
list(APPEND UI_SOURCES
    imagelist/ui/imagelistview.cpp
    imagelist/ui/reorder.cpp)
