# Install layout and the Debian package.
#
# The window program lies in a private folder under the library directory, and the command
# name in the binary directory is a relative link to it; its Languages folder and
# license.txt lie in the data folder share/pelmark, where the program finds them from its
# own place (in a build tree they lie beside it). pelmark-filter needs nothing beside it.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PELMARK_PACKAGE_NAME pelmark)
# The private folder lies in the multiarch library folder where the system has one, whatever
# the install prefix: GNUInstallDirs chooses it for /usr only, and the package, which cpack
# makes under /usr from a tree configured for any prefix, must have one layout.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(PELMARK_PROGRAM_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/${PELMARK_PACKAGE_NAME})
else()
    set(PELMARK_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/${PELMARK_PACKAGE_NAME})
endif()
set(PELMARK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PELMARK_PACKAGE_NAME})
set(PELMARK_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/${PELMARK_PACKAGE_NAME})
# The program reaches the data folder by the relative way from its own folder, so the
# installed tree may move (and cpack's /usr need not be the configured prefix).
if(IS_ABSOLUTE "${PELMARK_RESOURCE_DIR}")
    set(resources_from_program ${PELMARK_RESOURCE_DIR})
else()
    file(RELATIVE_PATH resources_from_program /prefix/${PELMARK_PROGRAM_DIR}
         /prefix/${PELMARK_RESOURCE_DIR})
endif()
target_compile_definitions(pelmark_platform PRIVATE
    PELMARK_RESOURCES_FROM_PROGRAM="${resources_from_program}")
set(PELMARK_APPSTREAM_ID "example.korvane.pelmark" CACHE STRING
    "AppStream component id (the maker's domain, reversed, and the program)")

# ---- what debian/ says about the package --------------------------------------------------
# debian/ is the source package that dpkg-buildpackage builds. cpack takes its control
# fields, changelog and copyright from there too, so that both build the same package.
set(debian ${CMAKE_SOURCE_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${debian}/control ${debian}/changelog ${debian}/copyright)

# pelmark_control_field(OUT TEXT FIELD): the value of FIELD in the deb822 paragraph TEXT,
# continuation lines included, or "" when it is missing.
function(pelmark_control_field out text field)
    if("\n${text}" MATCHES "\n${field}:[ \t]*([^\n]*(\n[ \t][^\n]*)*)")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

file(READ ${debian}/control control)
string(FIND "${control}" "\n\n" end)
string(SUBSTRING "${control}" 0 ${end} source_paragraph)
string(FIND "${control}" "\nPackage: ${PELMARK_PACKAGE_NAME}\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "debian/control has no package ${PELMARK_PACKAGE_NAME}")
endif()
string(SUBSTRING "${control}" ${start} -1 binary_paragraph)

pelmark_control_field(PELMARK_PACKAGE_MAINTAINER "${source_paragraph}" Maintainer)
pelmark_control_field(PELMARK_PACKAGE_SECTION "${source_paragraph}" Section)
pelmark_control_field(PELMARK_PACKAGE_PRIORITY "${source_paragraph}" Priority)
pelmark_control_field(PELMARK_PACKAGE_HOMEPAGE "${source_paragraph}" Homepage)
# The relations without their substitutions: cpack adds what dpkg-shlibdeps finds itself.
foreach(relation Depends Recommends Suggests)
    pelmark_control_field(value "${binary_paragraph}" ${relation})
    string(REGEX REPLACE [=[\$\{[^}]*\}]=] "" value "${value}")
    string(REGEX REPLACE "[ \t\n]+" " " value "${value}")
    string(REGEX REPLACE " *, *(, *)*" ", " value "${value}")
    string(REGEX REPLACE "^[ ,]+|[ ,]+$" "" value "${value}")
    string(TOUPPER ${relation} name)
    set(PELMARK_PACKAGE_${name} "${value}")
endforeach()
# The description: its first line is the summary; the rest, one space in and " ." for an
# empty line, becomes plain text again.
pelmark_control_field(description "${binary_paragraph}" Description)
string(FIND "${description}" "\n" end)
string(SUBSTRING "${description}" 0 ${end} PELMARK_PACKAGE_SUMMARY)
string(SUBSTRING "${description}" ${end} -1 description)
string(REPLACE "\n .\n" "\n\n" description "${description}")
string(REPLACE "\n .\n" "\n\n" description "${description}")
string(REPLACE "\n " "\n" description "${description}")
string(STRIP "${description}" PELMARK_PACKAGE_DESCRIPTION)

# The version and date of the package are those of the latest changelog entry; the date,
# as SOURCE_DATE_EPOCH, is the time of every file in the package.
file(STRINGS ${debian}/changelog first_line LIMIT_COUNT 1)
string(REGEX MATCH "^${PELMARK_PACKAGE_NAME} \\(([^)]+)\\)" matched "${first_line}")
set(PELMARK_PACKAGE_VERSION ${CMAKE_MATCH_1})
file(STRINGS ${debian}/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE PELMARK_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT PELMARK_PACKAGE_VERSION)
    message(FATAL_ERROR "debian/changelog: no version or date in its latest entry")
endif()
execute_process(COMMAND date -u -d @${PELMARK_SOURCE_DATE_EPOCH} +%F
                OUTPUT_VARIABLE PELMARK_PACKAGE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
# The program reports the product version; the package must carry the same one.
if(DEFINED PELMARK_PRODUCT_VERSION AND NOT PELMARK_PRODUCT_VERSION STREQUAL PELMARK_PACKAGE_VERSION)
    message(WARNING "The product version ${PELMARK_PRODUCT_VERSION} is not the version "
                    "${PELMARK_PACKAGE_VERSION} of debian/changelog's latest entry")
endif()

set(generated ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${generated})

# ---- programs -----------------------------------------------------------------------------
install(TARGETS pelmark-filter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# bash-completion loads a command's completion from this folder, found by the command's
# name, the first time the command is completed.
set(completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/pelmark-filter DESTINATION ${completions})
if(TARGET pelmark)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/pelmark DESTINATION ${completions})
endif()

if(TARGET pelmark)
    install(TARGETS pelmark RUNTIME DESTINATION ${PELMARK_PROGRAM_DIR})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/Languages DESTINATION ${PELMARK_RESOURCE_DIR})
    install(FILES ${CMAKE_SOURCE_DIR}/resources/license.txt DESTINATION ${PELMARK_RESOURCE_DIR})

    # bin/pelmark -> ../lib/.../pelmark/pelmark, relative so that the tree can move.
    file(RELATIVE_PATH link_target ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${PELMARK_PROGRAM_DIR}/pelmark)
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

add_custom_command(OUTPUT ${generated}/changelog.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${debian}/changelog ${generated}/changelog.gz
    DEPENDS ${debian}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
list(APPEND compressed ${generated}/changelog.gz)
add_custom_target(pelmark_docs ALL DEPENDS ${compressed})
install(FILES ${generated}/changelog.gz DESTINATION ${PELMARK_DOC_DIR})

# debian/copyright holds the licence text in the machine-readable copyright format.
install(FILES ${debian}/copyright ${CMAKE_SOURCE_DIR}/resources/license.txt
        DESTINATION ${PELMARK_DOC_DIR})

# ---- the Debian package (cpack -G DEB) ---------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELMARK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PELMARK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "KORVANE")
set(CPACK_PACKAGE_CONTACT ${PELMARK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PELMARK_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION ${PELMARK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION ${PELMARK_PACKAGE_SECTION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${PELMARK_PACKAGE_PRIORITY})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELMARK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELMARK_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PELMARK_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${PELMARK_PACKAGE_RECOMMENDS}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "${PELMARK_PACKAGE_SUGGESTS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# cpack takes the time of every file and archive member from SOURCE_DATE_EPOCH; unless the
# caller sets it, as dpkg-buildpackage does, it is the date of the changelog's latest entry.
set(CPACK_PROJECT_CONFIG_FILE ${generated}/cpack_project.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [=[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} @PELMARK_SOURCE_DATE_EPOCH@)
endif()
]=] @ONLY)
include(CPack)
