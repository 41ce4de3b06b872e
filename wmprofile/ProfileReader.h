// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading profile XML (the published Windows Media profile layout) into a
// WMProfileData, refusing what the program's encoders cannot use.
//
// Read: the profile's version, name and description; every <streamconfig>
// child of <profile> (other children are ignored) with its majortype,
// streamnumber, streamname, inputname, bitrate, bufferwindow and its
// <wmmediatype> subtype; for video, <videomediaprops> (optional),
// <videoinfoheader> dwbitrate and avgtimeperframe, and <bitmapinfoheader>
// biwidth, biheight and bicompression; for audio, <waveformatex>.
//
// Refused with WM_E_PROFILE_NOT_XML: text that is not well-formed XML.
// Refused with WM_E_PROFILE_INCOMPLETE: a root other than <profile>, or a
// missing required element or attribute.
// Refused with WM_E_PROFILE_UNUSABLE: a value that is not a decimal integer
// (or GUID, or FOURCC) where one is needed; bitrates, frame durations, byte
// rates and block sizes of zero or less; frame width or height of zero or
// less or above 4096; odd frame width; a stream kind other than audio or
// video; a codec other than WMV1/WMV2 or WMA (tags 0x160/0x161), or a subtype
// that does not match it; channels outside 1..2, sample rates outside
// 8000..48000, sample sizes other than 16 bits; stream numbers outside
// 1..127 or used twice; no stream at all.
//
// Pure function of its argument; safe from any thread.

#include "base/HResult.h"
#include "wmprofile/Profile.h"
#include <QString>
#include <memory>

struct ProfileReadResult {
    HRESULT hr = E_FAIL;
    QString message;                          // why it was refused; empty on success
    std::shared_ptr<WMProfileData> profile;   // on success; its xml is the text read
};

ProfileReadResult ReadProfileXml(const QString& xml);
