# What cpack makes in the Windows build: a zip of the installation (README.txt, tembris.exe and,
# with Qt for Windows, the window with Qt's DLLs, laid out as Qt's deployment tool lays it out)
# and, where NSIS is there (Debian's nsis), an installer: 64-bit, with Start-menu shortcuts, an
# entry in the system's list of installed programs, an uninstaller that removes what it
# installed, and a silent mode (/S, /D=DIR) as every NSIS installer has.
set(CPACK_PACKAGE_FILE_NAME "tembrisw32-${PROJECT_VERSION}-win64")
# The debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tembrisw32")
# The key of the installer's own entries (the list of installed programs). It keeps the version,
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

set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/docs/LICENSES-windows.txt)
# NSIS's 64-bit stubs: a 64-bit installer, which installs into the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "tembrisw32")
set(CPACK_NSIS_DISPLAY_NAME "tembrisw32 ${PROJECT_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The programs are at the top of the installation, beside Qt's DLLs.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_MENU_LINKS "README.txt" "README")
if(TEMBRIS_WITH_QT AND TEMBRIS_WITH_GUI)
  set(CPACK_PACKAGE_EXECUTABLES "tembrisw32" "tembrisw32")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "tembrisw32.exe")
endif()
