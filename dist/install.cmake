# What `cmake --install` and the package put beside the programs: the unit and its options
# file, man pages, bash completion, the docs, the dissector and the licence.

# Without libsystemd the server sends no readiness or watchdog messages, so its unit must
# not wait for them.
if(TARGET PkgConfig::SYSTEMD)
    set(CUBEARENA_UNIT_TYPE notify)
else()
    set(CUBEARENA_UNIT_TYPE simple)
endif()
# The unit names the installed server and its options file, so it is written when the
# prefix is known: at install time (cmake --install --prefix may change it; the package
# installs into /usr).
configure_file(dist/install-unit.cmake.in ${CMAKE_BINARY_DIR}/install-unit.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/install-unit.cmake)

# Man pages, compressed as Debian keeps them.
set(CUBEARENA_PROGRAMS cubearena-server cubearena-bot cubearena-ctl)
if(TARGET PkgConfig::CAIRO)
    list(APPEND CUBEARENA_PROGRAMS cubearena-map cubearena-replay)
endif()
set(pages "")
foreach(program IN LISTS CUBEARENA_PROGRAMS)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/dist/man/${program}.1 > ${page}
        DEPENDS ${PROJECT_SOURCE_DIR}/dist/man/${program}.1)
    list(APPEND pages ${page})
    # bash-completion loads a command's completion from the file of its name.
    install(FILES dist/cubearena.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/dist/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog)
add_custom_target(cubearena-man ALL DEPENDS ${pages} ${changelog})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CUBEARENA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/cubearena)
file(GLOB CUBEARENA_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES README.md ${CUBEARENA_DOCS} tools/wireshark/cubearena.lua dist/copyright
        ${changelog} DESTINATION ${CUBEARENA_DOC_DIR})
