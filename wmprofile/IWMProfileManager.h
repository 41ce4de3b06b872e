// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The profile manager: hands out system profiles by identifier, reads
// profiles from profile XML and saves them back as text.
//
// Profiles are immutable and shared (WMProfilePtr); the manager keeps no
// reference to what it hands out and holds no state, so one manager may be
// used from any thread, and profiles outlive it.

#include "base/Guid.h"
#include "base/HResult.h"
#include "wmprofile/Profile.h"
#include "wmprofile/SystemProfiles.h"
#include "wmprofile/WMResults.h"
#include <QString>
#include <memory>

class IWMProfileManager {
public:
    virtual ~IWMProfileManager() = default;

    // The system profile with that identifier (see SystemProfiles.h); its
    // xml is the profile's indented text. Unknown id: WM_E_PROFILE_NOT_FOUND
    // and *profile is reset. profile == nullptr: E_POINTER.
    virtual HRESULT LoadProfileByID(const Guid& id, WMProfilePtr* profile) = 0;

    // The profile's XML text (its xml, exactly). With buffer == nullptr,
    // stores the text length in characters including the terminating NUL in
    // *length. With a buffer of *length characters: when the text and its
    // NUL fit, copies both and stores the length used; otherwise returns
    // WM_E_BUFFERTOOSMALL, leaves the buffer alone and stores the length
    // needed. length == nullptr or an empty profile: E_POINTER; a profile
    // without text: E_INVALIDARG.
    virtual HRESULT SaveProfile(const WMProfilePtr& profile, char16_t* buffer,
                                uint32_t* length) = 0;

    // Reads profile XML (see ProfileReader.h for what is refused). Accepted
    // text becomes a new profile whose xml is the text; refused text returns
    // the refusal's code (WM_E_PROFILE_*) and resets *profile.
    // profile == nullptr: E_POINTER.
    virtual HRESULT LoadProfileByData(const QString& xml, WMProfilePtr* profile) = 0;
};

// Makes a profile manager. out == nullptr: E_POINTER.
HRESULT WMCreateProfileManager(std::shared_ptr<IWMProfileManager>* out);
