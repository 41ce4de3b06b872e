// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manual page kestrova(1), in roff, made from the program's help
// (HelpText.h) when the program is built.

#include "app/HelpText.h"
#include <string>

// The page in `language`, for `version`, dated `date` (YYYY-MM-DD).
std::string ManualPage(const HelpPage& page, HelpLanguage language, const std::string& version,
                       const std::string& date);
