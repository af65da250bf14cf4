# What cpack makes in the Windows build: a zip of the installation (README.txt, tembris.exe and,
# with Qt for Windows, the window with Qt's DLLs, laid out as Qt's deployment tool lays it out)
# and, where NSIS is there (Debian's nsis), an installer from our own script
# (packaging/windows/NSIS.template.in): 64-bit, in Japanese and English, with Start-menu
# shortcuts that start in the user's folder, an option to put tembris.exe on PATH, an entry in
# the system's list of installed programs, an uninstaller that removes what it installed, and a
# silent mode (/S, /D=DIR, /PATH) as every NSIS installer has.
set(CPACK_PACKAGE_FILE_NAME "tembrisw32-${PROJECT_VERSION}-win64")
# The debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tembrisw32")
# The key of the installer's own entry in the list of installed programs. It keeps the version,
# so it is never the key of the user's settings (Software\Quorvin\tembrisw32), which the
# uninstaller must not remove.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "tembrisw32 ${PROJECT_VERSION}")

find_program(TEMBRIS_MAKENSIS makensis)
if(TEMBRIS_MAKENSIS)
  set(CPACK_GENERATOR ZIP NSIS)
else()
  set(CPACK_GENERATOR ZIP)
  message(STATUS "makensis not found (Debian's nsis): cpack makes the zip alone")
endif()

# cpack finds the installer's script here.
set(CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)

# The licence page shows the text as a paragraph per line, which the page wraps to its width:
# the lines of a paragraph are joined (a title's underline stays a line of its own).
file(READ ${CMAKE_SOURCE_DIR}/docs/LICENSES-windows.txt TEMBRIS_LICENCE_TEXT)
set(joined "")
while(NOT joined STREQUAL TEMBRIS_LICENCE_TEXT)
  set(joined "${TEMBRIS_LICENCE_TEXT}")
  string(REGEX REPLACE "([^\n])\n([^\n=])" "\\1 \\2" TEMBRIS_LICENCE_TEXT "${TEMBRIS_LICENCE_TEXT}")
endwhile()
string(REPLACE "\n" "\r\n" TEMBRIS_LICENCE_TEXT "${TEMBRIS_LICENCE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/installer/LICENSES.txt "${TEMBRIS_LICENCE_TEXT}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/installer/LICENSES.txt)

# NSIS's 64-bit stubs: a 64-bit installer, which installs into the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The installer's title names the version.
set(CPACK_NSIS_PACKAGE_NAME "tembrisw32 ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "tembrisw32 ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/src/app/resources/tembrisw32.ico)
if(TEMBRIS_WITH_QT AND TEMBRIS_WITH_GUI)
  set(CPACK_TEMBRIS_WINDOW_DEFINE "!define WITH_WINDOW")
else()
  set(CPACK_TEMBRIS_WINDOW_DEFINE "")
endif()
