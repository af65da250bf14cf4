# The core as Windows builds it today: the parts that are free of POSIX calls and the Win32 side
# of the platform and host layers. The rest joins as it gains its Windows side.
add_library(tembris_core STATIC
  drive/Dorix.cpp
  host/Cp932.cpp
  host/HostNames.cpp
  host/win32/HostFileSource.cpp
  platform/ByteChannel.cpp
  platform/MemoryChannel.cpp
  platform/Profile.cpp
  platform/win32/Console.cpp
  platform/win32/LocalTime.cpp
  platform/win32/NamedPipe.cpp
  platform/win32/SerialPort.cpp
  platform/win32/Terminal.cpp
  platform/win32/TcpListener.cpp
  platform/win32/ThreadPriority.cpp
  platform/win32/Win32Channel.cpp
  platform/win32/RegistryProfile.cpp
  platform/win32/WideText.cpp
)
target_include_directories(tembris_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tembris_core PUBLIC
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(tembris_core PUBLIC Threads::Threads advapi32 ws2_32 shell32)
tembris_warnings(tembris_core)
