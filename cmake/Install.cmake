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

# The manual pages, with the version filled in, compressed as man expects (-n: no time stamp, so
# rebuilds give identical files).
set(compressed_papers)
foreach(page quiltwell.1 quiltwell-join.1)
    configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
        COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
        VERBATIM)
    list(APPEND compressed_papers ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/quiltwell.1.gz ${CMAKE_BINARY_DIR}/man/quiltwell-join.1.gz
        DESTINATION share/man/man1)

# Shell completions, each where its shell looks: bash-completion loads by command name; zsh reads
# vendor-completions under /usr (Debian's fpath) and site-functions under other prefixes; fish
# reads vendor_completions.d.
install(FILES ${CMAKE_SOURCE_DIR}/completions/quiltwell-join.bash
        DESTINATION share/bash-completion/completions RENAME quiltwell-join)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_completions share/zsh/vendor-completions)
else()
    set(zsh_completions share/zsh/site-functions)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/completions/_quiltwell-join DESTINATION ${zsh_completions})
install(FILES ${CMAKE_SOURCE_DIR}/completions/quiltwell-join.fish
        DESTINATION share/fish/vendor_completions.d)

# The licence and history as Debian keeps them for every package (a native package's changelog
# is changelog.gz). The Debian package build leaves them to debhelper, which installs the same
# two files.
option(QUILTWELL_INSTALL_PAPERS "Install the licence and the changelog under share/doc" ON)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/quiltwell)
if(QUILTWELL_INSTALL_PAPERS)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
        COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog)
    list(APPEND compressed_papers ${CMAKE_BINARY_DIR}/debian/changelog.gz)
    install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
            DESTINATION share/doc/quiltwell)
endif()
add_custom_target(papers ALL DEPENDS ${compressed_papers})
