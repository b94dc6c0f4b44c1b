# Installed files and the Debian package (cpack -G DEB in a build folder).
include(GNUInstallDirs)

# The units below name the binary where this puts it.
install(TARGETS callsums RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page goes in gzipped, as Debian wants it.
set(callsums_man_gz ${CMAKE_CURRENT_BINARY_DIR}/callsums.1.gz)
add_custom_command(OUTPUT ${callsums_man_gz}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/callsums.1 > ${callsums_man_gz}
  DEPENDS docs/callsums.1 VERBATIM)
add_custom_target(callsums_man ALL DEPENDS ${callsums_man_gz})
install(FILES ${callsums_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The reference pages, the pictures and the JSON Schema keep the layout of
# the source, so that every relative link of the README and the pages holds.
file(GLOB callsums_doc_pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md)
install(FILES ${callsums_doc_pages} docs/callsums-statistics.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")

# Debian's copyright file and changelog, gzipped and named as Debian wants
# it for a package that is its own upstream (a version without a revision).
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(callsums_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${callsums_changelog_gz}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog > ${callsums_changelog_gz}
  DEPENDS packaging/debian/changelog VERBATIM)
add_custom_target(callsums_changelog ALL DEPENDS ${callsums_changelog_gz})
install(FILES ${callsums_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The folder of the boards' environment files, which the service's unit
# reads as /etc/callsums/<instance>.env whatever the prefix: made empty,
# root's, 0755; the sysop puts the files in.
install(DIRECTORY DESTINATION /etc/callsums
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)

# The system user of the service, made by the package's postinst.
install(FILES packaging/sysusers.d/callsums.conf DESTINATION lib/sysusers.d)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/failure-tables.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/board DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/failure-tables.md
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-man.sh --tables ${CMAKE_CURRENT_SOURCE_DIR}/docs/failures.md
          > ${CMAKE_CURRENT_BINARY_DIR}/failure-tables.md
  DEPENDS docs/failures.md scripts/make-man.sh VERBATIM)
add_custom_target(callsums_failure_tables ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/failure-tables.md)

# The units name the binary where this install puts it, which the prefix of
# the install (for the package: /usr) decides only when it runs.
set(callsums_unit_dir ${CMAKE_CURRENT_BINARY_DIR}/systemd)
install(CODE "
  foreach(unit callsums@.service callsums@.timer)
    set(CALLSUMS_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/callsums\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/\${unit}\"
                   \"${callsums_unit_dir}/\${unit}\" @ONLY)
  endforeach()")
install(FILES ${callsums_unit_dir}/callsums@.service ${callsums_unit_dir}/callsums@.timer
        DESTINATION lib/systemd/system)

set(CPACK_PACKAGE_NAME callsums)
set(CPACK_PACKAGE_VENDOR "CALLSUMS")
set(CPACK_PACKAGE_CONTACT "The CALLSUMS developers <callsums@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly caller-log statistics and bulletins for a Spitfire BBS")
# CPack starts each line after the first with the one blank that Debian's
# control file wants; a blank of our own would make a line shown verbatim.
set(CPACK_PACKAGE_DESCRIPTION
  "Counts the events of a Spitfire BBS caller log, stamps the log once with\nthe date it was started and writes a plain and an ANSI bulletin; on request\nalso a web page with charts and the figures as JSON.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The exact library versions where dpkg-shlibdeps (package dpkg-dev) can tell them.
find_program(CALLSUMS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CALLSUMS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
