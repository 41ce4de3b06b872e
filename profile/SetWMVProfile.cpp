// The writer's profile, synthesized from the chosen frame size and the
// quality slider when a recording starts.
#include "media/AsfWriter.h"
#include "media/FilterGraph.h"
#include "profile/ProfileSynthesis.h"
#include "ui/Unit1.h"
#include "wmprofile/SystemProfiles.h"
#include <QSlider>

void TF_Main::SetWMVProfile(int w, int h)
{
    const WMProfilePtr profile = SynthesizeProfile(*XMLDocument1, TB_Comp->value(), w, h);
    FilterGraph1->SetActive(true);
    IConfigAsfWriter* config = ASFWriter1->QueryConfigAsfWriter();
    if (!config)
        return;  // no writer filter: there is nothing to configure
    if (profile)
        config->ConfigureFilterUsingProfile(profile);
    else
        config->ConfigureFilterUsingProfileGuid(WMProfile_V80_56Video);
}
