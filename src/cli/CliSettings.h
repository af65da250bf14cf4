// Where the command keeps its settings: the window's own store, so that both share them. On
// Linux the settings file (Qt's), on Windows the current user's registry key, read and written
// without Qt.
#pragma once

#ifdef _WIN32
#include "platform/win32/RegistryProfile.h"
using CCliSettings = CRegistryProfile;
#else
#include "platform/QtProfile.h"
using CCliSettings = CQtProfile;
#endif
