// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Windows Media profile as the profile runtime holds it: the streams an
// ASF file carries and how each is encoded. Profiles are made by the profile
// manager (system profiles by identifier, or parsed from profile XML) and
// shared by reference count; the writer reads them to set up its encoders.

#include "base/Guid.h"
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct WMVideoFormat {
    int32_t width = 0;            // bitmapinfoheader biwidth (frame size the encoder writes)
    int32_t height = 0;           // bitmapinfoheader biheight
    int64_t avgTimePerFrame = 0;  // 100-ns units; 333333 is 30 frames a second
    uint32_t compression = 0;     // FOURCC, 'WMV2' for Windows Media Video 8
    uint32_t dwBitRate = 0;       // videoinfoheader dwbitrate
    int64_t maxKeyFrameSpacing = 0; // videomediaprops, 100-ns units; 0 when absent
    uint32_t quality = 0;         // videomediaprops quality 0..100; 0 when absent
};

struct WMAudioFormat {
    uint16_t formatTag = 0;       // 0x0161 for Windows Media Audio
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct WMStreamConfig {
    Guid majorType;               // MEDIATYPE_Video or MEDIATYPE_Audio
    Guid subtype;
    uint16_t streamNumber = 0;
    QString streamName;
    QString connectionName;
    uint32_t bitrate = 0;         // bits per second
    uint32_t bufferWindow = 0;    // milliseconds
    bool isVideo = false;
    WMVideoFormat video;          // valid when isVideo
    WMAudioFormat audio;          // valid when !isVideo
};

struct WMProfileData {
    QString name;
    QString description;
    uint32_t version = 0;
    std::vector<WMStreamConfig> streams;
    QString xml;                  // the profile's XML form, as the manager saves it

    const WMStreamConfig* FirstVideo() const;
    const WMStreamConfig* FirstAudio() const;
};

using IWMProfile = WMProfileData;
using WMProfilePtr = std::shared_ptr<const IWMProfile>;
