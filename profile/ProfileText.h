// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Getting a profile's XML text out of the profile manager.

#include "wmprofile/IWMProfileManager.h"
#include <QString>

// Asks the manager for the text's length (which counts the terminating NUL),
// makes a text of that length, has the manager fill it, and trims it. Any
// failure gives an empty text (so does an empty profile). Same thread rules
// as the manager.
QString SavedProfileText(IWMProfileManager& manager, const WMProfilePtr& profile);

// Drops leading and trailing characters up to U+0020: whitespace, NUL and
// the other control characters.
QString TrimControls(const QString& text);
