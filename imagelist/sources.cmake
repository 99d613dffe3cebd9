list(APPEND CORE_SOURCES
    imagelist/adding.cpp
    imagelist/folderwalk.cpp
    imagelist/imagelistmodel.cpp
    imagelist/walkjob.cpp)
list(APPEND UI_SOURCES
    imagelist/ui/imagelistview.cpp
    imagelist/ui/reorder.cpp)
