# Windows builds. Cross-built tests run under Wine, each in a Wine prefix inside the build
# directory; ctest's fixture "wine" starts Wine's server before the tests and ends it after.
if(CMAKE_CROSSCOMPILING)
  find_program(TEMBRIS_WINE wine)
  if(TEMBRIS_WINE)
    set(TEMBRIS_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run)
    set(TEMBRIS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TEMBRIS_WINE_RUN} ${TEMBRIS_WINEPREFIX})
  else()
    message(WARNING "wine not found: the Windows tests are built but cannot run here")
  endif()
endif()

# Qt for mingw-w64 built from Debian's source (scripts/build-qt-mingw) takes its tools (moc, rcc,
# uic) from the host's Qt of the same version.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED QT_HOST_PATH)
  file(GLOB TEMBRIS_HOST_QT_CONFIG /usr/lib/*/cmake/Qt6/Qt6Config.cmake)
  if(TEMBRIS_HOST_QT_CONFIG)
    list(GET TEMBRIS_HOST_QT_CONFIG 0 TEMBRIS_HOST_QT_CONFIG)
    get_filename_component(TEMBRIS_HOST_QT_CMAKE_DIR "${TEMBRIS_HOST_QT_CONFIG}" DIRECTORY)
    get_filename_component(TEMBRIS_HOST_QT_CMAKE_DIR "${TEMBRIS_HOST_QT_CMAKE_DIR}" DIRECTORY)
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools build the window for Windows")
    set(QT_HOST_PATH_CMAKE_DIR "${TEMBRIS_HOST_QT_CMAKE_DIR}" CACHE PATH "The host Qt's CMake packages")
  endif()
endif()

# The host's rcc compresses with zstd where that pays, but this Qt is built without zstd: its
# resources are compressed with zlib, which every Qt reads.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_AUTORCC_OPTIONS --no-zstd)
endif()

# The Windows form of a path of this machine, as Wine shows it to programs (drive Z: is /).
function(tembris_wine_path out path)
  string(REPLACE "/" "\\" windows "${path}")
  set(${out} "Z:${windows}" PARENT_SCOPE)
endfunction()

# Tells Wine where the programs of this build find the DLLs they need: wine-dll-path beside the
# build's Wine prefixes (see wine-run).
function(tembris_wine_dll_dirs)
  if(NOT TEMBRIS_WINE_RUN)
    return()
  endif()
  set(paths)
  foreach(dir IN LISTS ARGN)
    tembris_wine_path(windows "${dir}")
    list(APPEND paths "${windows}")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/wine-dll-path "${paths}")
endfunction()

# Adds the tests that start and end Wine around every test that requires the fixture "wine".
function(tembris_wine_fixture)
  if(NOT TEMBRIS_WINE_RUN)
    return()
  endif()
  add_test(NAME wine_start COMMAND ${TEMBRIS_WINE_RUN} ${TEMBRIS_WINEPREFIX} --start)
  add_test(NAME wine_stop COMMAND ${TEMBRIS_WINE_RUN} ${TEMBRIS_WINEPREFIX} --stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endfunction()
