// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration interface of the file writer's filter: which profile
// (streams, sizes, rates, bitrates) the file is written with.

#include "base/Guid.h"
#include "base/HResult.h"
#include "wmprofile/Profile.h"

class IConfigAsfWriter {
public:
    virtual ~IConfigAsfWriter() = default;
    virtual HRESULT ConfigureFilterUsingProfile(const WMProfilePtr& profile) = 0;
    // A system profile by its identifier.
    virtual HRESULT ConfigureFilterUsingProfileGuid(const Guid& profileId) = 0;
    // The profile in use, or null before the first configuration.
    virtual WMProfilePtr CurrentProfile() const = 0;
};
