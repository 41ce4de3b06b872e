// SPDX-License-Identifier: GPL-3.0-or-later
#include "wmprofile/IWMProfileManager.h"

#include "wmprofile/ProfileReader.h"
#include <algorithm>

namespace {

class ProfileManager final : public IWMProfileManager {
public:
    HRESULT LoadProfileByID(const Guid& id, WMProfilePtr* profile) override
    {
        if (!profile)
            return E_POINTER;
        profile->reset();
        const SystemProfile* system = FindSystemProfile(id);
        if (!system)
            return WM_E_PROFILE_NOT_FOUND;
        return LoadProfileByData(system->xml, profile);
    }

    HRESULT SaveProfile(const WMProfilePtr& profile, char16_t* buffer, uint32_t* length) override
    {
        if (!length || !profile)
            return E_POINTER;
        const QString& text = profile->xml;
        if (text.isEmpty())
            return E_INVALIDARG;
        const uint32_t needed = uint32_t(text.size()) + 1;
        if (!buffer) {
            *length = needed;
            return S_OK;
        }
        if (*length < needed) {
            *length = needed;
            return WM_E_BUFFERTOOSMALL;
        }
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), buffer);
        buffer[text.size()] = u'\0';
        *length = needed;
        return S_OK;
    }

    HRESULT LoadProfileByData(const QString& xml, WMProfilePtr* profile) override
    {
        if (!profile)
            return E_POINTER;
        profile->reset();
        ProfileReadResult read = ReadProfileXml(xml);
        if (Failed(read.hr))
            return read.hr;
        *profile = std::move(read.profile);
        return S_OK;
    }
};

}  // namespace

HRESULT WMCreateProfileManager(std::shared_ptr<IWMProfileManager>* out)
{
    if (!out)
        return E_POINTER;
    *out = std::make_shared<ProfileManager>();
    return S_OK;
}
