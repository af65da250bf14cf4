# One version for everything the build makes: the project's, in project() of CMakeLists.txt.
# The programs print it (--version, the About box); the package, its changelog, the AppStream
# release, the manual pages and the Windows archive carry it. The release notes name it as their
# newest release; the build stops when they do not, so that nothing can disagree.
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseNotes.cmake)
set(TEMBRIS_RELEASE_NOTES ${PROJECT_SOURCE_DIR}/RELEASE-NOTES.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TEMBRIS_RELEASE_NOTES})
tembris_read_release_notes(${TEMBRIS_RELEASE_NOTES})
list(GET TEMBRIS_RELEASES 0 TEMBRIS_NEWEST_RELEASE)
if(NOT TEMBRIS_NEWEST_RELEASE STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "RELEASE-NOTES.md: the newest release is ${TEMBRIS_NEWEST_RELEASE}, but the "
                      "project's version is ${PROJECT_VERSION}: write the notes of the release")
endif()
set(TEMBRIS_RELEASE_DATE ${TEMBRIS_RELEASE_DATE_${PROJECT_VERSION}})

# The programs' sources include it as "common/Version.h".
configure_file(${PROJECT_SOURCE_DIR}/src/common/Version.h.in
               ${PROJECT_BINARY_DIR}/generated/common/Version.h @ONLY)
add_library(tembris_version INTERFACE)
target_include_directories(tembris_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
