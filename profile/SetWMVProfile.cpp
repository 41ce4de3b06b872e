// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/SetWMVProfile.h"
#include "media/writer/AsfWriter.h"
#include "media/graph/FilterGraph.h"
#include "profile/ProfileSynthesis.h"
#include "wmprofile/SystemProfiles.h"

void SetWMVProfile(TXMLDocument& xml, TFilterGraph& graph, TASFWriter& writer, int quality, int w, int h)
{
    const WMProfilePtr profile = SynthesizeProfile(xml, quality, w, h);
    graph.SetActive(true);
    IConfigAsfWriter* config = writer.QueryConfigAsfWriter();
    if (!config)
        return;  // no writer filter: there is nothing to configure
    if (profile)
        config->ConfigureFilterUsingProfile(profile);
    else
        config->ConfigureFilterUsingProfileGuid(WMProfile_V80_56Video);
}
