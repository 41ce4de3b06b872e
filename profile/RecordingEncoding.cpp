// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/RecordingEncoding.h"

#include "profile/ProfileSynthesis.h"
#include "wmprofile/IWMProfileManager.h"
#include "wmprofile/SystemProfiles.h"
#include "xmldom/XMLDocument.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // 100 ns units

// The profile's own frame duration as a frame rate; false for none.
bool ProfileFrameRate(int64_t duration, int* num, int* den)
{
    if (duration <= 0 || duration > std::numeric_limits<int>::max())
        return false;
    const int64_t whole = (kUnitsPerSecond + duration / 2) / duration;
    if (whole > 0 && (kUnitsPerSecond + whole / 2) / whole == duration) {
        *num = int(whole);
        *den = 1;
        return true;
    }
    const int64_t g = std::gcd(kUnitsPerSecond, duration);
    *num = int(kUnitsPerSecond / g);
    *den = int(duration / g);
    return true;
}

int Clamped(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Guid ProfileId(TWMPredefinedProfile profile)
{
    return profile == wmp_V80_56Video ? WMProfile_V80_56Video : WMProfile_V80_255VideoPDA;
}

}  // namespace

AsfEncoding EncodingFromProfile(const IWMProfile& profile)
{
    AsfEncoding encoding;
    if (const WMStreamConfig* video = profile.FirstVideo()) {
        encoding.width = std::abs(video->video.width);
        encoding.height = std::abs(video->video.height);
        encoding.videoBitrate = int(video->bitrate);
        if (video->bufferWindow > 0)
            encoding.videoBufferWindowMs = Clamped(video->bufferWindow);
        if (video->video.maxKeyFrameSpacing > 0)
            encoding.keyFrameSpacingMs = Clamped(video->video.maxKeyFrameSpacing / 10000);
        ProfileFrameRate(video->video.avgTimePerFrame, &encoding.frameRateNum, &encoding.frameRateDen);
    }
    if (const WMStreamConfig* audio = profile.FirstAudio()) {
        encoding.sampleRate = Clamped(audio->audio.samplesPerSec);
        encoding.channels = audio->audio.channels;
        encoding.audioBitrate = int(audio->bitrate);
        if (audio->bufferWindow > 0)
            encoding.audioBufferWindowMs = Clamped(audio->bufferWindow);
    }
    return encoding;
}

AsfEncoding SystemProfileEncoding(TWMPredefinedProfile which)
{
    std::shared_ptr<IWMProfileManager> manager;
    WMProfilePtr profile;
    if (Failed(WMCreateProfileManager(&manager)) || Failed(manager->LoadProfileByID(ProfileId(which), &profile)) ||
        !profile)
        return AsfEncoding{};
    return EncodingFromProfile(*profile);
}

AsfEncoding RecordingEncoding(int quality, int w, int h)
{
    TXMLDocument XMLDocument1;
    if (const WMProfilePtr profile = SynthesizeProfile(XMLDocument1, quality, w, h))
        return EncodingFromProfile(*profile);
    return SystemProfileEncoding(wmp_V80_56Video);
}
