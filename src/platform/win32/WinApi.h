// The Windows API for our Win32 files: include this, never <windows.h> directly. Windows names
// some of its functions like the settings store's operations and makes them macros (for
// GetProfileInt it means GetProfileIntW); they would rename our own members, so they go here.
#pragma once

#include <windows.h>

#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString
// The image layer loads a drive from an image: not Windows' LoadImage of pictures.
#undef LoadImage
// Our image layer removes a state's directory by this name; Windows' is RemoveDirectoryW.
#undef RemoveDirectory
