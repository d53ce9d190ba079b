# Install layout and the Debian package.
#
# The window program finds its Languages folder and license.txt beside its own file, so the
# three live together in a private folder under the library directory; the command name in
# the binary directory is a relative link to it. pelmark-filter needs nothing beside it.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PELMARK_PACKAGE_NAME pelmark)
set(PELMARK_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/${PELMARK_PACKAGE_NAME})
set(PELMARK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PELMARK_PACKAGE_NAME})
set(PELMARK_APPSTREAM_ID "example.korvane.pelmark" CACHE STRING
    "AppStream component id (the maker's domain, reversed, and the program)")
set(PELMARK_PACKAGE_MAINTAINER "KORVANE <packages@korvane.example>" CACHE STRING
    "Maintainer field of the Debian package")
# The package carries the version the program reports about itself.
if(DEFINED PELMARK_PRODUCT_VERSION)
    set(PELMARK_PACKAGE_VERSION ${PELMARK_PRODUCT_VERSION})
else()
    set(PELMARK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
set(PELMARK_PACKAGE_DATE "Wed, 16 Dec 2026 09:00:00 +0000")
set(generated ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${generated})

# ---- programs -----------------------------------------------------------------------------
install(TARGETS pelmark-filter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET pelmark)
    install(TARGETS pelmark RUNTIME DESTINATION ${PELMARK_PROGRAM_DIR})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/Languages DESTINATION ${PELMARK_PROGRAM_DIR})
    install(FILES ${CMAKE_SOURCE_DIR}/resources/license.txt DESTINATION ${PELMARK_PROGRAM_DIR})

    # bin/pelmark -> ../lib/.../pelmark/pelmark, relative so that the tree can move.
    file(RELATIVE_PATH link_target ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBDIR}/${PELMARK_PACKAGE_NAME}/pelmark)
    file(CREATE_LINK ${link_target} ${generated}/pelmark SYMBOLIC)
    install(FILES ${generated}/pelmark DESTINATION ${CMAKE_INSTALL_BINDIR})

    # ---- desktop integration --------------------------------------------------------------
    install(FILES ${CMAKE_SOURCE_DIR}/resources/pelmark.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${CMAKE_SOURCE_DIR}/resources/package/pelmark.metainfo.xml.in
                   ${generated}/${PELMARK_APPSTREAM_ID}.metainfo.xml @ONLY)
    install(FILES ${generated}/${PELMARK_APPSTREAM_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # Icons: the drawing itself, and bitmaps rendered from it at build time.
    set(icon ${CMAKE_SOURCE_DIR}/resources/pictures/pelmark.svg)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    find_program(RSVG_CONVERT rsvg-convert)
    if(RSVG_CONVERT)
        set(bitmaps)
        foreach(size 16 32 48 64 128 256)
            set(png ${generated}/icons/${size}x${size}/pelmark.png)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
                COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
                        --output=${png} ${icon}
                DEPENDS ${icon}
                COMMENT "Rendering the ${size}x${size} icon"
                VERBATIM)
            list(APPEND bitmaps ${png})
            install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        endforeach()
        add_custom_target(pelmark_icons ALL DEPENDS ${bitmaps})
    else()
        message(WARNING "rsvg-convert not found: the bitmap icons are left out of the install")
    endif()
endif()

# ---- documentation: manual pages, copyright, changelog -----------------------------------
# Debian keeps manual pages and changelogs compressed with gzip -9n (no name, no time), so
# that the package is the same byte for byte on every build.
set(compressed)
set(man_pages ${CMAKE_SOURCE_DIR}/resources/man/pelmark-filter.1)
if(TARGET pelmark)
    list(APPEND man_pages ${CMAKE_SOURCE_DIR}/resources/man/pelmark.1)
endif()
foreach(page ${man_pages})
    get_filename_component(name ${page} NAME)
    add_custom_command(OUTPUT ${generated}/${name}.gz
        COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${page} ${generated}/${name}.gz
        DEPENDS ${page}
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    list(APPEND compressed ${generated}/${name}.gz)
    install(FILES ${generated}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/resources/package/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${generated}/changelog ${generated}/changelog.gz
    DEPENDS ${generated}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
list(APPEND compressed ${generated}/changelog.gz)
add_custom_target(pelmark_docs ALL DEPENDS ${compressed})
install(FILES ${generated}/changelog.gz DESTINATION ${PELMARK_DOC_DIR})

# The copyright file holds the licence text in the machine-readable copyright format:
# every line indented by one space, empty lines written as " .".
file(READ ${CMAKE_SOURCE_DIR}/resources/license.txt licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/resources/license.txt)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n" "\n " licence " ${licence}")
string(REGEX REPLACE "\n +\n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n +\n" "\n .\n" licence "${licence}")
set(PELMARK_LICENCE_TEXT "${licence}")
configure_file(${CMAKE_SOURCE_DIR}/resources/package/copyright.in ${generated}/copyright @ONLY)
install(FILES ${generated}/copyright ${CMAKE_SOURCE_DIR}/resources/license.txt
        DESTINATION ${PELMARK_DOC_DIR})

# ---- the Debian package (cpack -G DEB) ---------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELMARK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PELMARK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVANE")
set(CPACK_PACKAGE_CONTACT ${PELMARK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line filter for large text and log files")
set(CPACK_PACKAGE_DESCRIPTION
"Pelmark keeps the lines of a text file that meet up to five criteria:
starts with, ends with, contains, lacks and a regular expression, each
matched with or without regard to case. The kept lines appear unchanged and
in file order in a read-only view with line numbers, together with the time
taken and the counts of kept and read lines, and can be saved as UTF-8.

It reads files of many gigabytes in UTF-8, UTF-16, UTF-7 or the system's
character set, detecting the encoding from the file's signature or by
trying UTF-8.

The package also contains pelmark-filter, the same engine on the command
line, for use in scripts and pipes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELMARK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${PELMARK_SERVICE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the file dialogs, the overwrite question, the standard buttons) in the
# user's language; the libraries found by shlibdeps are added to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# Opening web pages and the licence goes through the desktop's handlers; the secure
# update check and feedback need the certificate authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
