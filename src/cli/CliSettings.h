// Where the command keeps its settings: the window's own store, so that both share them.
#pragma once

#include "platform/UserProfile.h"

using CCliSettings = CUserProfile;
