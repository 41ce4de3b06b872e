// SPDX-License-Identifier: GPL-3.0-or-later
#include "wmprofile/Profile.h"

const WMStreamConfig* WMProfileData::FirstVideo() const
{
    for (const auto& s : streams)
        if (s.isVideo)
            return &s;
    return nullptr;
}

const WMStreamConfig* WMProfileData::FirstAudio() const
{
    for (const auto& s : streams)
        if (!s.isVideo)
            return &s;
    return nullptr;
}
