# GoogleTest is not packaged for mingw-w64: build it from its source (Debian's googletest).
set(TEMBRIS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source for cross builds")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TEMBRIS_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The handheld simulator, the lines a Windows user has, and the helpers for real files.
add_library(tembris_testsupport STATIC
  support/HandheldSim.cpp
  support/ScriptedUi.cpp
  support/ServerHarness.cpp
  support/TestFiles.cpp
  support/win32/SimLine.cpp
  support/win32/TestLine.cpp
)
target_link_libraries(tembris_testsupport PUBLIC tembris_core gtest)
target_include_directories(tembris_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
tembris_warnings(tembris_testsupport)
# Compiled into every test program (a library's unreferenced object would be left out): its
# output reaches ctest's log however it ends.
target_sources(tembris_testsupport INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/FailureReport.cpp)

# The tests of the core; those of a whole session on a line with the handheld simulator join
# as they gain their Windows side.
add_executable(tembris_tests
  drive/DriveTest.cpp
  host/AbsolutePathTest.cpp
  host/Cp932Test.cpp
  host/DosTimeTest.cpp
  host/HostDirTest.cpp
  host/HostFileSourceTest.cpp
  host/HostNamesTest.cpp
  host/SafeWriteTest.cpp
  host/win32/Cp932SystemTest.cpp
  host/win32/LocalTimeTest.cpp
  host/win32/Win32FileSystemTest.cpp
  image/ImageFormatTest.cpp
  image/ImageFileTest.cpp
  link/BridgeTest.cpp
  link/LineTest.cpp
  link/PortLineTest.cpp
  link/ServerTest.cpp
  link/SocketOwnerTest.cpp
  link/TraceFileTest.cpp
  platform/win32/ConsoleTest.cpp
  platform/win32/RegistryProfileTest.cpp
  platform/win32/ComPortTest.cpp
  platform/win32/Win32ChannelTest.cpp
  session/ImportTest.cpp
  session/JournalTest.cpp
  session/KeptSessionTest.cpp
  session/ListingTest.cpp
  session/DriveWatchTest.cpp
  session/SessionTest.cpp
  session/WriteBackTest.cpp
  session/WriteBackPlanTest.cpp
  session/win32/SessionDirectoryTest.cpp
)
target_include_directories(tembris_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tembris_tests PRIVATE tembris_testsupport GTest::gtest_main)
tembris_warnings(tembris_tests)

tembris_wine_fixture()
# The runner itself, against a stand-in for wine: a start that Wine ends before the program
# begins is made again, a test that began and failed never is.
add_test(NAME wine_run_starts_again_only_what_never_began
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/check-wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run)
# Listed when ctest runs, so building needs no Wine.
gtest_discover_tests(tembris_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                     PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine)

# A console that a user types into needs a desktop under Wine (it is a window there): the
# console's tests again on Xvfb with a window manager, where none may be skipped.
if(TEMBRIS_WINE_RUN)
  add_test(NAME console_on_the_desktop
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/app/win32/run-on-desktop ${TEMBRIS_WINE_RUN}
            ${CMAKE_BINARY_DIR}/wineprefix-desktop $<TARGET_FILE:tembris_tests> --gtest_filter=Console*)
  set_tests_properties(console_on_the_desktop PROPERTIES TIMEOUT 300 RESOURCE_LOCK wineprefix-desktop
                       FAIL_REGULAR_EXPRESSION "SKIPPED")
endif()

# tembris.exe as a user runs it, under Wine when cross-built.
add_executable(tembris_cli_tests cli/win32/WinCliTest.cpp cli/win32/WinCliConsoleTest.cpp cli/win32/WinInstanceTest.cpp
  cli/win32/WinCliRun.h)
target_include_directories(tembris_cli_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tembris_cli_tests PRIVATE tembris_cli tembris_testsupport GTest::gtest_main)
target_compile_definitions(tembris_cli_tests PRIVATE TEMBRIS_CLI_PATH="$<TARGET_FILE:tembris>")
add_dependencies(tembris_cli_tests tembris)
tembris_warnings(tembris_cli_tests)
gtest_discover_tests(tembris_cli_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                     PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine)

# tembris.exe with TCP clients from outside Wine, one of them another Linux user's.
if(TEMBRIS_WINE_RUN)
  add_test(NAME TcpServesOnlyItsOwnUserUnderWine
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/win32/check-tcp-user ${TEMBRIS_WINE_RUN}
            ${TEMBRIS_WINEPREFIX} $<TARGET_FILE:tembris>)
  set_tests_properties(TcpServesOnlyItsOwnUserUnderWine PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()

# The zip, as cpack makes it: tembris.exe and its README, and the window with what it needs.
if(TEMBRIS_WITH_QT AND TEMBRIS_WITH_GUI)
  set(TEMBRIS_ZIP_HOLDS window)
endif()
add_test(NAME ZipHoldsWhatItShips
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cli/win32/check-zip ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
          ${CMAKE_OBJDUMP} ${TEMBRIS_ZIP_HOLDS})

# The window, when Qt for Windows is there.
if(TEMBRIS_WITH_QT AND TEMBRIS_WITH_GUI)
  include(${CMAKE_CURRENT_SOURCE_DIR}/app/win32/WindowTests.cmake)
endif()
