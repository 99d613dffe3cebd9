# Installed layout: the program folder PREFIX/lib/quiltwell holds both programs with their
# companion files beside them, as the programs look for those next to themselves; PREFIX/bin gets
# relative links to them. The kernel resolves the links, so applicationDirPath() names the
# program folder whichever link started the program and wherever the prefix is.
set(QUILTWELL_PROGRAM_FOLDER lib/quiltwell)

install(TARGETS quiltwell quiltwell-join RUNTIME DESTINATION ${QUILTWELL_PROGRAM_FOLDER})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${QUILTWELL_PROGRAM_FOLDER}
        PATTERN .keep EXCLUDE)
install(FILES ${QUILTWELL_QM_FILES} DESTINATION ${QUILTWELL_PROGRAM_FOLDER}/translations)

# The links are made in the build tree and installed as links (file(INSTALL) copies a link, not
# its target), which keeps DESTDIR staging for the package working as well.
set(launcher_dir ${CMAKE_BINARY_DIR}/launchers)
file(MAKE_DIRECTORY ${launcher_dir})
foreach(program quiltwell quiltwell-join)
    file(CREATE_LINK ../${QUILTWELL_PROGRAM_FOLDER}/${program} ${launcher_dir}/${program} SYMBOLIC)
    install(FILES ${launcher_dir}/${program} DESTINATION bin)
endforeach()

# Desktop integration: menu entry, AppStream description, icons.
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${QUILTWELL_APP_ID}.desktop
        DESTINATION share/applications)
configure_file(${CMAKE_SOURCE_DIR}/desktop/${QUILTWELL_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/desktop/${QUILTWELL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${QUILTWELL_APP_ID}.metainfo.xml
        DESTINATION share/metainfo)
install(DIRECTORY ${QUILTWELL_ICON_DIR}/hicolor DESTINATION share/icons)
install(FILES ${QUILTWELL_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${QUILTWELL_APP_ID}.svg)

# The manual pages and the package's changelog, with the version filled in, compressed as man
# and Debian policy expect (-n: no time stamp, so rebuilds give identical files).
set(compressed_papers)
foreach(paper man/quiltwell.1 man/quiltwell-join.1 debian/changelog)
    configure_file(${CMAKE_SOURCE_DIR}/${paper}.in ${CMAKE_BINARY_DIR}/${paper} @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${paper}.gz
        COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/${paper}
        DEPENDS ${CMAKE_BINARY_DIR}/${paper}
        VERBATIM)
    list(APPEND compressed_papers ${CMAKE_BINARY_DIR}/${paper}.gz)
endforeach()
add_custom_target(papers ALL DEPENDS ${compressed_papers})
install(FILES ${CMAKE_BINARY_DIR}/man/quiltwell.1.gz ${CMAKE_BINARY_DIR}/man/quiltwell-join.1.gz
        DESTINATION share/man/man1)

# The licence and history as Debian keeps them for every package; a native package's changelog
# is changelog.gz.
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright DESTINATION share/doc/quiltwell)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION share/doc/quiltwell)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/quiltwell)

# `make package`: a Debian package. dpkg-shlibdeps works out the libraries the programs link (Qt's
# image and platform plugins come with them); the fonts loaded at run time it cannot see, so those
# are named here. The window asks for Arial, which fontconfig maps to Liberation Sans.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quiltwell)
set(CPACK_PACKAGE_VENDOR "The Quiltwell developers")
set(CPACK_PACKAGE_CONTACT "The Quiltwell developers <support@quiltwell.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the long description stay within 80 characters, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Quiltwell joins JPEG, PNG, HEIF, TIFF, WebP, BMP and GIF pictures from an\n\
ordered list into one picture, left and right or up and down, at full size or\n\
reduced, their colour profiles turned into sRGB. It comes with a window and\n\
with the command-line front end quiltwell-join.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quiltwell.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's TIFF and WebP readers are plugins loaded at run time, which dpkg-shlibdeps cannot see either.
# Qt's own catalogues (its dialogs and buttons in the user's language) are data files, too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-image-formats-plugins, qt6-translations-l10n")
include(CPack)
