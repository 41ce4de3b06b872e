// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system profiles the profile runtime knows by identifier. Their text is
// profile XML in the published Windows Media layout, indented for reading.

#include "base/Guid.h"
#include <QString>
#include <vector>

// "wmp_V80_56Video": 176x144 at 30 fps Windows Media Video 8 (43 kbit/s)
// with 22.05 kHz mono Windows Media Audio (20 kbit/s). The template the
// program edits into its recording profile.
inline constexpr Guid WMProfile_V80_56Video =
    Guid{0x254E8A96, 0x2612, 0x405C, {0x80, 0x39, 0xF0, 0xBF, 0x72, 0x5C, 0xED, 0x7D}};

// "wmp_V80_255VideoPDA": 208x160 at 30 fps Windows Media Video 8
// (235 kbit/s) with 22.05 kHz mono Windows Media Audio (20 kbit/s). The
// writer's initial profile. The identifier the Windows runtime gives this
// profile is not known to us; this one is our own and stays fixed.
inline constexpr Guid WMProfile_V80_255VideoPDA =
    Guid{0x6E2A3F41, 0x8B1D, 0x4C57, {0x9E, 0x0A, 0x5D, 0x7C, 0x2B, 0x9F, 0x1A, 0x36}};

struct SystemProfile {
    Guid id;
    const char* key;   // the profile's well-known name, e.g. "wmp_V80_56Video"
    QString xml;       // its profile XML
};

// All system profiles, in a fixed order. Built once; safe from any thread.
const std::vector<SystemProfile>& SystemProfiles();

// The system profile with that identifier, or nullptr.
const SystemProfile* FindSystemProfile(const Guid& id);
