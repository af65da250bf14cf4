// The user's settings store, shared by the window and the headless command: on Linux the
// settings file (Qt's), on Windows the current user's registry key
// HKEY_CURRENT_USER\Software\Quorvin\tembrisw32, read and written by both programs alike.
#pragma once

#ifdef _WIN32
#include "platform/win32/RegistryProfile.h"
using CUserProfile = CRegistryProfile;
#else
#include "platform/QtProfile.h"
using CUserProfile = CQtProfile;
#endif
