# The Debian package of the Linux build (cpack -G DEB): both programs, their manual pages, the
# bash completion of tembris, the desktop entry, the AppStream metadata, the copyright in the
# machine-readable format and the changelog made from the release notes. `cmake --install`
# installs the same files.

# Who makes the package and where the project lives: the maintainer is named in the package and
# in its changelog; the home page (which holds screenshot.png) in the AppStream metadata and the
# copyright, and its host, reversed, is the AppStream identifier.
set(TEMBRIS_PACKAGE_MAINTAINER "Quorvin <tembrisw32@quorvin.example>" CACHE STRING
    "The Debian package's maintainer: \"Name <address>\"")
set(TEMBRIS_HOMEPAGE "https://quorvin.example/tembrisw32" CACHE STRING
    "The project's home page; it holds screenshot.png for the AppStream metadata")
set(TEMBRIS_DEBIAN_PACKAGE tembrisw32)
set(TEMBRIS_DEBIAN_REVISION 1)
# The licence's SPDX name; LICENSE holds its text (Debian calls it Expat).
set(TEMBRIS_LICENSE MIT)

if(NOT TEMBRIS_HOMEPAGE MATCHES "^https://([^/:]+)")
  message(FATAL_ERROR "TEMBRIS_HOMEPAGE must be an https address: ${TEMBRIS_HOMEPAGE}")
endif()
string(REPLACE "." ";" host_parts "${CMAKE_MATCH_1}")
list(REVERSE host_parts)
list(JOIN host_parts "." TEMBRIS_APPSTREAM_ID)
string(TOLOWER "${TEMBRIS_APPSTREAM_ID}.tembrisw32" TEMBRIS_APPSTREAM_ID)

set(TEMBRIS_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
set(TEMBRIS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TEMBRIS_DEBIAN_PACKAGE})

# Compressed as the system's own are: the most, and without a time stamp, so that the same
# source makes the same package.
set(TEMBRIS_GZIPPED)
function(tembris_gzip source destination)
  get_filename_component(name ${source} NAME)
  set(gz ${TEMBRIS_PACKAGING_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9n -c ${source} > ${gz}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  install(FILES ${gz} DESTINATION ${destination})
  set(TEMBRIS_GZIPPED ${TEMBRIS_GZIPPED} ${gz} PARENT_SCOPE)
endfunction()

# The manual pages, with the version and the release's date.
foreach(page tembris tembrisw32)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.1 ${TEMBRIS_PACKAGING_DIR}/${page}.1 @ONLY)
  tembris_gzip(${TEMBRIS_PACKAGING_DIR}/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tembris.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tembris)

# The AppStream metadata: its English description is the package's, a paragraph for each
# paragraph of packaging/description.txt; its releases are the release notes'.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt description)
string(STRIP "${description}" description)
tembris_xml_escape("${description}" description)
string(REGEX REPLACE "\n[ \t]*\n" "</p>\n    <p>" description "${description}")
string(REPLACE "\n" " " description "${description}")
string(REPLACE "</p> " "</p>\n" description "${description}")
set(TEMBRIS_DESCRIPTION_XML "    <p>${description}</p>")
tembris_appstream_releases(TEMBRIS_APPSTREAM_RELEASES)
set(TEMBRIS_METAINFO ${TEMBRIS_PACKAGING_DIR}/${TEMBRIS_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tembrisw32.metainfo.xml.in ${TEMBRIS_METAINFO} @ONLY)
install(FILES ${TEMBRIS_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The copyright: LICENSE's notice, and its text as a paragraph of the machine-readable format
# (each line indented by one space, an empty line written as " .").
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE notice LIMIT_COUNT 1 REGEX "^Copyright")
string(REGEX REPLACE "^Copyright \\([Cc]\\) " "" TEMBRIS_COPYRIGHT "${notice}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^[^\n]*\n[ \t]*\n" "" license "${license}")
string(STRIP "${license}" license)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " TEMBRIS_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${TEMBRIS_PACKAGING_DIR}/copyright @ONLY)
install(FILES ${TEMBRIS_PACKAGING_DIR}/copyright DESTINATION ${TEMBRIS_DOC_DIR})

tembris_write_debian_changelog(${TEMBRIS_DEBIAN_PACKAGE} ${TEMBRIS_DEBIAN_REVISION}
                               "${TEMBRIS_PACKAGE_MAINTAINER}" ${TEMBRIS_PACKAGING_DIR}/changelog.Debian)
tembris_gzip(${TEMBRIS_PACKAGING_DIR}/changelog.Debian ${TEMBRIS_DOC_DIR})

# What lintian reports that does not apply to this package, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TEMBRIS_DEBIAN_PACKAGE})

add_custom_target(tembris_package_files ALL DEPENDS ${TEMBRIS_GZIPPED})

# The programs' relocations are resolved at start and then made read-only, as Debian's own
# programs are linked.
foreach(program tembris tembrisw32)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()

# The package itself.
set(CPACK_PACKAGE_CONTACT "${TEMBRIS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_DEBIAN_PACKAGE_NAME ${TEMBRIS_DEBIAN_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TEMBRIS_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TEMBRIS_HOMEPAGE})
# Tools for other systems' file systems, as mtools is: the handheld's drive is a FAT volume.
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found among the libraries: Qt's platform plugins and Qt's own
# Japanese texts for the window. A Japanese font is recommended for the Japanese window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
