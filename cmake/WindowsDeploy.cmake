# The window's installation on Windows, laid out as Qt's deployment tool lays it out: the
# programs beside Qt's DLLs and the compiler's runtime DLLs that Qt's DLLs need, Qt's plugins in
# platforms\ and styles\, Qt's Japanese texts in translations\, and the licence texts of what is
# shipped in licenses\. Qt's DLLs can be replaced by the user, as Qt's licence asks.

# Qt's DLLs and plugins, as the imported targets name them.
set(TEMBRIS_QT_DLLS Qt6::Core Qt6::Gui Qt6::Widgets)
get_target_property(TEMBRIS_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT TEMBRIS_QT_CORE_DLL)
  get_target_property(TEMBRIS_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(TEMBRIS_QT_BIN_DIR "${TEMBRIS_QT_CORE_DLL}" DIRECTORY)
get_filename_component(TEMBRIS_QT_PREFIX "${TEMBRIS_QT_BIN_DIR}" DIRECTORY)

# The compiler's runtime, which Qt's DLLs are linked with (the programs themselves carry theirs).
set(TEMBRIS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll}, which Qt's DLLs need, is not where the compiler keeps its runtime")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND TEMBRIS_RUNTIME_DLLS "${path}")
endforeach()
set(TEMBRIS_RUNTIME_DLL_DIRS)
foreach(dll IN LISTS TEMBRIS_RUNTIME_DLLS)
  get_filename_component(dir "${dll}" DIRECTORY)
  list(APPEND TEMBRIS_RUNTIME_DLL_DIRS "${dir}")
endforeach()
list(REMOVE_DUPLICATES TEMBRIS_RUNTIME_DLL_DIRS)

# The runtime's DLLs as shipped: without their debugging information (libstdc++-6.dll shrinks
# from 24 MB to 4 MB).
set(TEMBRIS_SHIPPED_RUNTIME_DIR ${CMAKE_BINARY_DIR}/runtime-dlls)
set(TEMBRIS_SHIPPED_RUNTIME_DLLS)
foreach(dll IN LISTS TEMBRIS_RUNTIME_DLLS)
  get_filename_component(name "${dll}" NAME)
  set(stripped ${TEMBRIS_SHIPPED_RUNTIME_DIR}/${name})
  add_custom_command(OUTPUT ${stripped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TEMBRIS_SHIPPED_RUNTIME_DIR}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${stripped} ${dll}
    DEPENDS ${dll}
    COMMENT "Stripping ${name} for shipping"
    VERBATIM)
  list(APPEND TEMBRIS_SHIPPED_RUNTIME_DLLS ${stripped})
endforeach()

# Programs run from the build tree under Wine find the same DLLs where they are.
tembris_wine_dll_dirs(${TEMBRIS_QT_BIN_DIR} ${TEMBRIS_RUNTIME_DLL_DIRS})

# Qt's own texts in Japanese (the file and font choosers, the log's menu): Qt's, or Debian's
# (qt6-translations-l10n), the same file for every system. The window looks for it in
# translations\ beside itself.
find_file(TEMBRIS_QTBASE_JA qtbase_ja.qm PATHS ${TEMBRIS_QT_PREFIX}/translations /usr/share/qt6/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TEMBRIS_QTBASE_JA)
  message(FATAL_ERROR "qtbase_ja.qm not found (Debian: qt6-translations-l10n)")
endif()

set(TEMBRIS_QT_DLL_FILES)
foreach(target IN LISTS TEMBRIS_QT_DLLS)
  list(APPEND TEMBRIS_QT_DLL_FILES $<TARGET_FILE:${target}>)
endforeach()
# The windows platform for the desktop, offscreen for running without a display (tests).
set(TEMBRIS_QT_PLATFORM_PLUGINS $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
    $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>)
set(TEMBRIS_QT_STYLE_PLUGINS $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)

install(TARGETS tembrisw32 RUNTIME DESTINATION .)
install(FILES ${TEMBRIS_QT_DLL_FILES} ${TEMBRIS_SHIPPED_RUNTIME_DLLS} DESTINATION .)
install(FILES ${TEMBRIS_QT_PLATFORM_PLUGINS} DESTINATION platforms)
install(FILES ${TEMBRIS_QT_STYLE_PLUGINS} DESTINATION styles)
install(FILES ${TEMBRIS_QTBASE_JA} DESTINATION translations)

# The window in the build tree laid out as installed, so that it starts as it is
# (wine build/mingw/src/app/tembrisw32.exe): the same DLLs, plugins and Qt's texts beside it.
set(TEMBRIS_WINDOW_DIR $<TARGET_FILE_DIR:tembrisw32>)
add_custom_target(tembrisw32_beside ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TEMBRIS_WINDOW_DIR}/platforms ${TEMBRIS_WINDOW_DIR}/styles
          ${TEMBRIS_WINDOW_DIR}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEMBRIS_QT_DLL_FILES} ${TEMBRIS_SHIPPED_RUNTIME_DLLS}
          ${TEMBRIS_WINDOW_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEMBRIS_QT_PLATFORM_PLUGINS} ${TEMBRIS_WINDOW_DIR}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEMBRIS_QT_STYLE_PLUGINS} ${TEMBRIS_WINDOW_DIR}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEMBRIS_QTBASE_JA} ${TEMBRIS_WINDOW_DIR}/translations
  DEPENDS ${TEMBRIS_SHIPPED_RUNTIME_DLLS}
  COMMENT "Qt's DLLs and plugins beside the window"
  VERBATIM)

# Licence texts: Qt's (with the copyright notices of the code Qt bundles, as Debian lists them)
# and the compiler runtime's.
if(EXISTS ${TEMBRIS_QT_PREFIX}/licenses)
  install(DIRECTORY ${TEMBRIS_QT_PREFIX}/licenses/ DESTINATION licenses/Qt)
endif()
# Debian's copyright records of the runtime's packages, where the build runs on Debian.
function(tembris_install_copyright package name)
  if(EXISTS /usr/share/doc/${package}/copyright)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses/mingw-w64-runtime RENAME ${name})
  endif()
endfunction()
tembris_install_copyright(gcc-mingw-w64-x86-64-posix-runtime libstdc++-libgcc.txt)
tembris_install_copyright(mingw-w64-common winpthreads.txt)
install(FILES ${CMAKE_SOURCE_DIR}/docs/LICENSES-windows.txt DESTINATION . RENAME LICENSES.txt)
