// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoding of a recording's file, from the quality slider's position and
// the camera's frame size. The profile edit stays the way the profile is
// made; what leaves here is the plain encoding the writer takes, so nothing
// below has to read profile XML to learn its numbers.
//
// Pure functions of their arguments: they touch no graph and no writer, and
// use documents and profile managers of their own. Calling thread.

#include "media/writer/AsfEncoding.h"
#include "wmprofile/Profile.h"

// The system profiles the writer can start from, by their names in the
// profile list.
enum TWMPredefinedProfile { wmp_V80_255VideoPDA, wmp_V80_56Video };

// The encoding at `quality` (the slider's position, 1-20) for frames of
// w x h: the system profile wmp_V80_56Video with the video bitrate
// (VideoBitrate) and the frame size written into its XML (SynthesizeProfile,
// on a document of its own), read back by the profile manager and made into
// the encoding (EncodingFromProfile). When the manager refuses the edited
// text (a negative height gives a negative bitrate), the unedited system
// profile's encoding. Throws as EditProfileXml does:
// EListError::IndexOutOfBounds(position) for a missing child position.
AsfEncoding RecordingEncoding(int quality, int w, int h);

// The encoding of a system profile as it stands; AsfEncoding's defaults if
// the profile runtime cannot load it.
AsfEncoding SystemProfileEncoding(TWMPredefinedProfile profile);

// What the encoders make of a profile: the size, bitrate, buffer window, key
// frame spacing and frame rate of its first video stream, and the rate,
// channels, bitrate and buffer window of its first audio stream. The frame
// rate is the profile's frame duration (100 ns units) read as a whole
// number of frames a second where it is that rate's rounded duration
// (333333 is 30/1), otherwise exactly 10^7/duration. What the profile lacks
// keeps AsfEncoding's defaults.
AsfEncoding EncodingFromProfile(const IWMProfile& profile);
