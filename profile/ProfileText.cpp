// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/ProfileText.h"

QString TrimControls(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString SavedProfileText(IWMProfileManager& manager, const WMProfilePtr& profile)
{
    uint32_t length = 0;
    if (Failed(manager.SaveProfile(profile, nullptr, &length)) || length == 0)
        return QString();
    QString text(int(length), QChar(0));
    if (Failed(manager.SaveProfile(profile, reinterpret_cast<char16_t*>(text.data()), &length)))
        return QString();
    return TrimControls(text);
}
