# The core as Windows builds it: the parts free of system calls, and the Win32 side of the
# platform, host and image layers (beside their POSIX side in posix/).
add_library(tembris_core STATIC
  drive/Dorix.cpp
  host/Cp932.cpp
  host/DosTime.cpp
  host/FileSystem.cpp
  host/HostDir.cpp
  host/HostFileSource.cpp
  host/HostNames.cpp
  host/SafeWrite.cpp
  host/win32/Win32FileSystem.cpp
  image/ImageFormat.cpp
  image/ImageIo.cpp
  image/ImageFile.cpp
  image/StateStore.cpp
  image/WriteThrough.cpp
  image/SessionJournal.cpp
  image/win32/ImageIo.cpp
  link/comm.cpp
  link/ServerThread.cpp
  link/ServerActivity.cpp
  link/ServerBridge.cpp
  link/Trace.cpp
  platform/ByteChannel.cpp
  platform/Clock.cpp
  platform/InstanceLock.cpp
  platform/LineLink.cpp
  platform/MemoryChannel.cpp
  platform/Profile.cpp
  platform/SocketOwner.cpp
  platform/win32/ClientOwner.cpp
  platform/win32/InstanceLock.cpp
  platform/win32/Console.cpp
  platform/win32/LocalTime.cpp
  platform/win32/NamedPipe.cpp
  platform/win32/PrivateAccess.cpp
  platform/win32/SerialPort.cpp
  platform/win32/SerialPorts.cpp
  platform/win32/StdioFile.cpp
  platform/win32/Terminal.cpp
  platform/win32/TcpListener.cpp
  platform/win32/ThreadPriority.cpp
  platform/win32/Win32Channel.cpp
  platform/win32/RegistryProfile.cpp
  platform/win32/WideText.cpp
  session/TembrisSession.cpp
  session/Import.cpp
  session/WriteBack.cpp
  session/WriteBackPlan.cpp
  session/TextDiff.cpp
  session/Listing.cpp
  session/SettingsCheck.cpp
  session/Journal.cpp
  session/Recovery.cpp
  session/DriveWatch.cpp
)
target_include_directories(tembris_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tembris_core PUBLIC
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(tembris_core PUBLIC Threads::Threads advapi32 ws2_32 iphlpapi shell32 setupapi
  PRIVATE tembris_dtl)
tembris_warnings(tembris_core)

add_subdirectory(cli)

# The window, when Qt 6 for Windows is at hand: built from Debian's source by
# scripts/build-qt-mingw (or Qt's own MinGW kit on Windows). Its settings are tembris.exe's: the
# registry key, read and written alike by both programs.
if(TEMBRIS_WITH_QT)
  add_library(tembris_profile_qt STATIC platform/QtProfile.cpp)
  target_link_libraries(tembris_profile_qt PUBLIC tembris_core Qt6::Core)
  tembris_warnings(tembris_profile_qt)
  if(TEMBRIS_WITH_GUI)
    add_subdirectory(app)
    include(${CMAKE_SOURCE_DIR}/cmake/WindowsDeploy.cmake)
  endif()
endif()
