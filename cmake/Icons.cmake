# The application icon: desktop/quiltwell.svg is the one drawing. It is rendered here into the
# hicolor sizes that menus and docks ask for, and the same renderings are compiled into the program
# as its window icon, so the menu entry and the window never look different.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(QUILTWELL_ICON_SVG ${CMAKE_SOURCE_DIR}/desktop/quiltwell.svg)
set(QUILTWELL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUILTWELL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

set(icon_files)
foreach(side ${QUILTWELL_ICON_SIZES})
    set(png ${QUILTWELL_ICON_DIR}/hicolor/${side}x${side}/apps/${QUILTWELL_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILTWELL_ICON_DIR}/hicolor/${side}x${side}/apps
        COMMAND ${RSVG_CONVERT} --width=${side} --height=${side} --output=${png}
                ${QUILTWELL_ICON_SVG}
        DEPENDS ${QUILTWELL_ICON_SVG}
        VERBATIM)
    list(APPEND icon_files ${png})
endforeach()

qt_add_resources(quiltwell_ui app_icon
    PREFIX /icons
    BASE ${QUILTWELL_ICON_DIR}
    FILES ${icon_files})
