# The window's catalogues, translations/quiltwell_<language>.ts. `cmake --build build --target
# update_translations` brings them up to date with the sources (Qt's lupdate); every build
# compiles them (lrelease) into the "translations" folder beside the programs, where the window
# looks for the user's language, in the build tree as once installed.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

file(GLOB QUILTWELL_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/translations/quiltwell_*.ts)
file(GLOB_RECURSE translated_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
    ${CMAKE_SOURCE_DIR}/imagelist/*.cpp ${CMAKE_SOURCE_DIR}/imagelist/*.h
    ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h)
set_source_files_properties(${QUILTWELL_TS_FILES}
    PROPERTIES OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/translations)
qt_add_translations(quiltwell
    TS_FILES ${QUILTWELL_TS_FILES}
    SOURCES ${translated_sources}
    LUPDATE_OPTIONS -no-obsolete -locations none
    QM_FILES_OUTPUT_VARIABLE QUILTWELL_QM_FILES)
add_custom_target(translations ALL DEPENDS ${QUILTWELL_QM_FILES})
