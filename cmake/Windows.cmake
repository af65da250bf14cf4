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
