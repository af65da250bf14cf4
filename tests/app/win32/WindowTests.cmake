# The window's tests under Wine: its Qt Test suites on the offscreen platform, as on Linux, and
# tembrisw32.exe as a user runs it, on a virtual display with a window manager.

# Wine passes no QT_* variable of Linux to the program: its WINE-prefixed form is the program's
# QT_* variable. The offscreen platform draws with FreeType from a folder of font files (not
# searched below it), here DejaVu Sans and Noto Sans CJK from Debian.
set(TEMBRIS_TEST_FONTS ${CMAKE_BINARY_DIR}/test-fonts)
file(MAKE_DIRECTORY ${TEMBRIS_TEST_FONTS})
foreach(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
             /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
  if(EXISTS ${font})
    get_filename_component(name ${font} NAME)
    file(CREATE_LINK ${font} ${TEMBRIS_TEST_FONTS}/${name} SYMBOLIC)
  endif()
endforeach()
tembris_wine_path(TEMBRIS_TEST_FONTS_WINE ${TEMBRIS_TEST_FONTS})
# Qt Test writes to the debugger, not to the output, unless told.
set(TEMBRIS_WINE_OFFSCREEN
    "WINEQT_QPA_PLATFORM=offscreen;WINEQT_QPA_FONTDIR=${TEMBRIS_TEST_FONTS_WINE};WINEQT_FORCE_STDERR_LOGGING=1")

# Qt's Japanese texts where the window looks for them beside itself, as installed (the window's
# own folder has them from the build).
file(COPY ${TEMBRIS_QTBASE_JA} DESTINATION ${CMAKE_BINARY_DIR}/tests/app/translations)

set(CMAKE_AUTOMOC ON)

# The dialogs, the window, its disk images, its help and its review of the write-back, as on Linux.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../dialogs ${CMAKE_BINARY_DIR}/tests/app/dialogs)

foreach(suite window image_window help_window review_window drive_panel kept_session_window system_look)
  if(suite STREQUAL "window")
    set(source WindowTest.cpp)
  elseif(suite STREQUAL "drive_panel")
    set(source DrivePanelTest.cpp)
  elseif(suite STREQUAL "image_window")
    set(source ImageWindowTest.cpp)
  elseif(suite STREQUAL "review_window")
    set(source ReviewWindowTest.cpp)
  elseif(suite STREQUAL "kept_session_window")
    set(source KeptSessionWindowTest.cpp)
  elseif(suite STREQUAL "system_look")
    set(source SystemLookTest.cpp)
  else()
    set(source HelpWindowTest.cpp)
  endif()
  add_executable(tembris_${suite}_tests ${CMAKE_CURRENT_LIST_DIR}/../${source})
  set_target_properties(tembris_${suite}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/app)
  target_include_directories(tembris_${suite}_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tembris_${suite}_tests PRIVATE tembris_window tembris_testsupport Qt6::Test)
  tembris_warnings(tembris_${suite}_tests)
  if(suite STREQUAL "kept_session_window")
    target_compile_definitions(tembris_${suite}_tests PRIVATE TEMBRIS_CLI_PATH="$<TARGET_FILE:tembris>"
                               TEMBRIS_WINDOW_PATH="$<TARGET_FILE:tembrisw32>")
    add_dependencies(tembris_${suite}_tests tembris tembrisw32)
  endif()
  add_test(NAME ${suite} COMMAND tembris_${suite}_tests)
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${TEMBRIS_WINE_OFFSCREEN}" FIXTURES_REQUIRED wine
                       TIMEOUT 300)
endforeach()

# The recently used list between windows and crashes: each window a process of its own, with
# a registry key of the test's own.
add_executable(tembris_recent_list_tests ${CMAKE_CURRENT_LIST_DIR}/../RecentListTest.cpp)
set_target_properties(tembris_recent_list_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/app)
target_include_directories(tembris_recent_list_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tembris_recent_list_tests PRIVATE tembris_window Qt6::Test)
target_sources(tembris_recent_list_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/win32/FailureReport.cpp)
tembris_warnings(tembris_recent_list_tests)
add_test(NAME recent_list COMMAND tembris_recent_list_tests)
set_tests_properties(recent_list PROPERTIES ENVIRONMENT "${TEMBRIS_WINE_OFFSCREEN}" FIXTURES_REQUIRED wine
                     TIMEOUT 300)

# tembrisw32.exe on a desktop: Wine on Xvfb with openbox, the Windows platform, a Wine prefix of
# its own.
add_executable(tembris_window_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/WindowOnDesktopTest.cpp)
target_include_directories(tembris_window_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tembris_window_desktop_tests PRIVATE tembris_testsupport GTest::gtest_main)
target_compile_definitions(tembris_window_desktop_tests PRIVATE TEMBRIS_CLI_PATH="$<TARGET_FILE:tembris>"
                           TEMBRIS_WINDOW_PATH="$<TARGET_FILE:tembrisw32>")
add_dependencies(tembris_window_desktop_tests tembris tembrisw32)
tembris_warnings(tembris_window_desktop_tests)
# The window is the build tree's as it is, with its DLLs and plugins beside it: plain wine
# starts it (no folders of DLLs named to Wine).
if(TEMBRIS_WINE_RUN)
  add_test(NAME window_on_the_desktop
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-on-desktop ${TEMBRIS_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix-desktop
                   $<TARGET_FILE:tembris_window_desktop_tests>)
  set_tests_properties(window_on_the_desktop PROPERTIES TIMEOUT 300 ENVIRONMENT "TEMBRIS_WINE_PLAIN=1"
                       RESOURCE_LOCK wineprefix-desktop)
  add_test(NAME window_starts_from_the_build_tree
           COMMAND ${TEMBRIS_WINE_RUN} ${TEMBRIS_WINEPREFIX} $<TARGET_FILE:tembrisw32> --version)
  set_tests_properties(window_starts_from_the_build_tree PROPERTIES ENVIRONMENT "TEMBRIS_WINE_PLAIN=1"
                       FIXTURES_REQUIRED wine TIMEOUT 120 PASS_REGULAR_EXPRESSION "^tembrisw32 ${PROJECT_VERSION}")
  # The same suite with Wine's own fonts and windows: the Windows platform on a desktop.
  add_test(NAME system_look_on_the_desktop
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-on-desktop ${TEMBRIS_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix-desktop
                   $<TARGET_FILE:tembris_system_look_tests>)
  set_tests_properties(system_look_on_the_desktop PROPERTIES TIMEOUT 300 ENVIRONMENT "WINEQT_FORCE_STDERR_LOGGING=1"
                       RESOURCE_LOCK wineprefix-desktop)
endif()

# The installer, installed, run and uninstalled silently in a Wine prefix of its own. makensis is
# looked for here too: the packaging that also looks for it is read after the tests, and a first
# configure (every fresh clone) would otherwise leave this test out.
find_program(TEMBRIS_MAKENSIS makensis)
if(TEMBRIS_WINE_RUN AND TEMBRIS_MAKENSIS)
  add_test(NAME installer
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check-installer ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
                   ${TEMBRIS_WINE_RUN} ${TEMBRIS_TEST_FONTS} $<TARGET_FILE:tembris_window_desktop_tests>)
  set_tests_properties(installer PROPERTIES TIMEOUT 600)
endif()
