// SPDX-License-Identifier: GPL-3.0-or-later
// The start and stop buttons: the user's choices go to the recording session,
// and what it says goes to the status log.
#include "capture/RecordingSession.h"
#include "capture/StatusText.h"
#include "forms/Application.h"
#include "forms/MessageBoxes.h"
#include "media/devices/SysDevEnum.h"
#include "profile/ProfileText.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>

void TF_Main::B_StartClick(QObject*)
{
    // Whatever an earlier attempt left behind is released, and the dialogs
    // start with empty lists while the devices are listed afresh.
    F_SelectVideo->LB_VideoDevice->Items().Clear();
    F_SelectVideo->LB_VideoMediaType->Items().Clear();
    F_SelectAudio->LB_AudioDevice->Items().Clear();
    F_SelectAudio->LB_AudioMediaType->Items().Clear();
    RecordingSession& session = *session_;
    session.Reset();

    // A recording needs a camera and a microphone.
    if (session.VideoDevices->CountFilters() == 0) {
        ShowMessage(QStringLiteral("有効なカメラがありません"));
        return;
    }
    if (session.AudioDevices->CountFilters() == 0) {
        ShowMessage(QStringLiteral("有効なオーディオでデバイスがありません"));
        return;
    }

    // The user chooses a camera and one of its formats, then a microphone
    // and one of its formats.
    for (int i = 0; i < session.VideoDevices->CountFilters(); ++i)
        F_SelectVideo->LB_VideoDevice->Items().Add(session.VideoDevices->FriendlyName(i));
    for (int i = 0; i < session.AudioDevices->CountFilters(); ++i)
        F_SelectAudio->LB_AudioDevice->Items().Add(session.AudioDevices->FriendlyName(i));
    if (F_SelectVideo->ShowModal() != mrOk)
        return;
    if (F_SelectAudio->ShowModal() != mrOk)
        return;

    // From here on a start that fails, or is cancelled, leaves nothing
    // active behind and the program ready to record again.
    auto release = qScopeGuard([&session] {
        if (!session.Recording())
            session.Release();
    });
    session.Open({F_SelectVideo->LB_VideoMediaType->ItemIndex(), F_SelectAudio->LB_AudioMediaType->ItemIndex()});

    // The output file: the save dialog opens in the folder of the last file,
    // with its name.
    if (!SaveDialog1->FileName.isEmpty()) {
        const QString path = SaveDialog1->FileName;
        const int cut = path.lastIndexOf(QDir::separator()) + 1;
        const QString folder = path.left(cut);
        const QString name = path.mid(cut);
        if (!TrimControls(folder).isEmpty())
            SaveDialog1->InitialDir = folder;
        if (!TrimControls(name).isEmpty())
            SaveDialog1->FileName = name;
    }
    if (!SaveDialog1->Execute())
        return;

    // The profile comes from the chosen frame size and the slider.
    session.Start(SaveDialog1->FileName, TB_Comp->value());
    SetControlState(false, true, false);
    AddStatus(QStringLiteral("録画開始"));
}

void TF_Main::B_StopClick(QObject*)
{
    if (!B_Stop->isEnabled())
        return;  // already stopping, or stopped
    session_->Stop();
}

void TF_Main::OnStopBegun()
{
    B_Stop->setEnabled(false);
    AddStatus(QStringLiteral("停止処理中"));
}

void TF_Main::OnFinished()
{
    SetControlState(true, false, true);
    // A graph that would not stop was released all the same; its error is
    // shown after the controls are back.
    session_->RethrowStopError();
    AddStatus(QStringLiteral("録画停止"));
    const RecordingFigures& figures = session_->LastRecording();
    if (figures.known)
        AddStatus(RecordingSummaryText(figures.seconds, figures.frames, figures.lost, figures.pictureGap, figures.soundGap));
}
