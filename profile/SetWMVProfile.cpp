// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/SetWMVProfile.h"
#include "media/writer/AsfWriter.h"
#include "profile/RecordingEncoding.h"

void SetWMVProfile(TASFWriter& writer, int quality, int w, int h)
{
    writer.SetEncoding(RecordingEncoding(quality, w, h));
}
