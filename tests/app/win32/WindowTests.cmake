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
set(TEMBRIS_WINE_OFFSCREEN "WINEQT_QPA_PLATFORM=offscreen;WINEQT_QPA_FONTDIR=${TEMBRIS_TEST_FONTS_WINE}")

# Qt's Japanese texts where the window looks for them beside itself, as installed.
foreach(dir ${CMAKE_BINARY_DIR}/tests/app ${CMAKE_BINARY_DIR}/src/app)
  file(COPY ${TEMBRIS_QTBASE_JA} DESTINATION ${dir}/translations)
endforeach()

set(CMAKE_AUTOMOC ON)

# The dialogs, the window and its disk images, as on Linux.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../dialogs ${CMAKE_BINARY_DIR}/tests/app/dialogs)
set_tests_properties(dialogs PROPERTIES ENVIRONMENT "${TEMBRIS_WINE_OFFSCREEN}" FIXTURES_REQUIRED wine
                     TIMEOUT 300)

foreach(suite window image_window)
  if(suite STREQUAL "window")
    set(source WindowTest.cpp)
  else()
    set(source ImageWindowTest.cpp)
  endif()
  add_executable(tembris_${suite}_tests ${CMAKE_CURRENT_LIST_DIR}/../${source})
  set_target_properties(tembris_${suite}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/app)
  target_include_directories(tembris_${suite}_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tembris_${suite}_tests PRIVATE tembris_window tembris_testsupport Qt6::Test)
  tembris_warnings(tembris_${suite}_tests)
  add_test(NAME ${suite} COMMAND tembris_${suite}_tests)
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${TEMBRIS_WINE_OFFSCREEN}" FIXTURES_REQUIRED wine
                       TIMEOUT 300)
endforeach()
