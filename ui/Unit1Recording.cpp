// SPDX-License-Identifier: GPL-3.0-or-later
// The start and stop buttons: the user's choices go to the recording session,
// and what it says goes to the status log.
#include "capture/RecordingSession.h"
#include "capture/StatusText.h"
#include "forms/Application.h"
#include "forms/MessageBoxes.h"
#include "media/graph/MediaError.h"
#include "profile/ProfileText.h"
#include "profile/RecordingEncoding.h"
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
    const QStringList cameras = session.CameraNames();
    const QStringList microphones = session.MicrophoneNames();
    if (cameras.isEmpty()) {
        ShowMessage(QStringLiteral("有効なカメラがありません"));
        return;
    }
    if (microphones.isEmpty()) {
        ShowMessage(QStringLiteral("有効なオーディオでデバイスがありません"));
        return;
    }

    // The user chooses a camera and one of its formats, then a microphone
    // and one of its formats.
    for (const QString& name : cameras)
        F_SelectVideo->LB_VideoDevice->Items().Add(name);
    for (const QString& name : microphones)
        F_SelectAudio->LB_AudioDevice->Items().Add(name);
    if (F_SelectVideo->ShowModal() != mrOk)
        return;
    const DeviceChoice camera =
        session.VideoChoice(F_SelectVideo->LB_VideoDevice->ItemIndex(), F_SelectVideo->LB_VideoMediaType->ItemIndex());
    if (F_SelectAudio->ShowModal() != mrOk)
        return;
    const DeviceChoice microphone =
        session.AudioChoice(F_SelectAudio->LB_AudioDevice->ItemIndex(), F_SelectAudio->LB_AudioMediaType->ItemIndex());

    // From here on a start that fails, or is cancelled, leaves nothing
    // active behind and the program ready to record again.
    auto release = qScopeGuard([&session] {
        if (session.CurrentState() == RecordingSession::State::Open)
            session.Release();
    });
    session.Open(camera, microphone);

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

    // The encoding comes from the chosen frame size and the slider.
    const MediaFormat& video = camera.format.Format();
    if (!video.IsVideo())
        throw EMediaError(DescribeHResult(VFW_E_INVALIDMEDIATYPE), VFW_E_INVALIDMEDIATYPE);
    session.Start(RecordingPlan{camera, microphone, SaveDialog1->FileName, SetWMVProfile(video.Width(), video.Height())});
    SetControlState(false, true, false);
    AddStatus(QStringLiteral("録画開始"));
}

AsfEncoding TF_Main::SetWMVProfile(int w, int h) const
{
    return RecordingEncoding(TB_Comp->value(), w, h);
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

void TF_Main::OnFinished(const RecordingResult& result)
{
    SetControlState(true, false, true);
    // A graph that would not stop was released all the same; its error is
    // shown after the controls are back.
    if (result.error)
        std::rethrow_exception(result.error);
    AddStatus(QStringLiteral("録画停止"));
    if (result.known)
        AddStatus(RecordingSummaryText(result.seconds, result.frames, result.lost, result.pictureGap, result.soundGap,
                                       result.elsewhere ? result.file : QString()));
}
