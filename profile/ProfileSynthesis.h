// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording profile: the system profile wmp_V80_56Video with its video
// frame size and bitrates rewritten for the chosen camera format and quality.
//
// Everything here runs on the calling thread (the GUI thread in the program)
// and uses the caller's TXMLDocument for the edits.

#include "profile/VideoBitrate.h"
#include "wmprofile/IWMProfileManager.h"
#include "xmldom/XMLDocument.h"
#include <QString>
#include <cstdint>

// The audio stream's bitrate in the recording profile.
inline constexpr char kAudioStreamBitrateText[] = "10168";

// The values written into the profile, as decimal text (a minus sign when
// negative, no padding).
struct ProfileEditTexts {
    QString width;
    QString height;
    QString videoBitrate;  // VideoBitrate(quality, w, h)
};
ProfileEditTexts MakeProfileEditTexts(int quality, int32_t w, int32_t h);

// Loads templateText into XMLDocument1 (deactivating it first, then setting
// its text and activating it) and sets, by child position under the
// document element, in this order:
//   [0]        bitrate = kAudioStreamBitrateText
//   [1]        bitrate = videoBitrate
//   [1,1,0]    dwbitrate = videoBitrate
//   [1,1,0,0]  right = width, bottom = height
//   [1,1,0,1]  right = width, bottom = height
//   [1,1,0,2]  biwidth = width, biheight = height
// then takes the document's text (CR LF after every line, the last one too)
// and deactivates the document.
// Throws, leaving XMLDocument1 active with the edits made so far:
// EListError::IndexOutOfBounds(position) for a missing child position;
// Exception when the text has no document element (e.g. it is empty);
// Exception from activation for text that is not well-formed.
QString EditProfileXml(TXMLDocument& XMLDocument1, const QString& templateText,
                       const ProfileEditTexts& texts);

// EditProfileXml, then manager.LoadProfileByData on the edited text.
// Returns the new profile, or an empty pointer when the manager refuses the
// text (e.g. a negative frame height). Throws as EditProfileXml does.
WMProfilePtr SynthesizeProfileFromTemplate(TXMLDocument& XMLDocument1,
                                           IWMProfileManager& manager,
                                           const QString& templateText,
                                           const ProfileEditTexts& texts);

// The whole job: computes the texts, makes a profile manager, loads
// wmp_V80_56Video and saves it to text, and synthesizes from that text.
// Returns the recording profile, or an empty pointer when it is refused (the
// caller then records with the unedited system profile). Throws as
// EditProfileXml does (an unloadable system profile shows as Exception for
// the missing document element).
WMProfilePtr SynthesizeProfile(TXMLDocument& XMLDocument1, int quality, int32_t w, int32_t h);
