// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/capture/RecordingFlow.h"
#include "media/writer/AsfWriter.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/graph/Pin.h"
#include "media/render/VideoWindow.h"
#include "capture/SessionProbe.h"
#include "profile/RecordingEncoding.h"
#include "testdevices/FrameStamp.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gst/audio/audio.h>
#include <gtest/gtest.h>

// Drives the main window through a recording as a user would, and reads back what came of it.
// AnswerStart and AnswerStartByRows queue answers on the ModalWatcher for the video, audio and
// save dialogs, in the order they open, so they must be called before the click on B_Start. Once
// the graph is active, WriterInput, DeliveredSound and the preview helpers look into the live
// session, and ExpectWmvFile checks the file after the stop. OpenTestDevices prepares a session
// directly, without any window.
GstPad* WriterInput(const TF_Main& w, const QString& kind)
{
    const SessionProbe probe(w.Session());
    if (!probe.GraphActive())
        return nullptr;
    for (const auto& pin : AsBaseFilter(probe.Writer()).Pins())
        if (pin->Name().startsWith(kind))
            return pin->Pad();
    return nullptr;
}

int PreviewStamp(const TF_Main& w)
{
    // The stamp is read from 8-bit grey pixels, whatever format the preview holds. A preview
    // without a frame stays a null image through the conversion and gives -1.
    const QImage frame = w.Session().Preview()->CurrentFrame().convertToFormat(QImage::Format_Grayscale8);
    if (frame.isNull())
        return -1;
    const auto stamp = framestamp::ReadStamp(frame.constBits(), frame.bytesPerLine(), frame.width(), frame.height());
    return stamp ? int(*stamp) : -1;
}

bool WaitForPreviewFrames(const TF_Main& w, int frames)
{
    // The bound applies to each of the two waits, so a call can take up to 40 s before it fails.
    constexpr int kBoundMs = 20000;
    int first = -1;
    if (!QTest::qWaitFor([&] { return (first = PreviewStamp(w)) >= 0; }, kBoundMs))
        return false;
    // Compares stamps, not pictures seen: with a first stamp of 7 and 20 frames asked for, any
    // stamp from 27 on will do, even if some in between were never shown.
    return QTest::qWaitFor([&] { return PreviewStamp(w) >= first + frames; }, kBoundMs);
}

// The ASSERTs return from this helper only; a caller that must not go on has to check for the
// fatal failure itself. minimumFrames is exclusive: exactly that many decoded frames fail.
void ExpectWmvFile(const QString& path, QSize size, int minimumFrames)
{
    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->formatName, QStringLiteral("asf"));
    ASSERT_TRUE(probed->duration) << "no duration: the file was not finished";
    const ProbedStream* video = probed->Stream(QStringLiteral("video"));
    const ProbedStream* audio = probed->Stream(QStringLiteral("audio"));
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, QStringLiteral("wmv2"));
    EXPECT_EQ(QSize(video->width, video->height), size);
    EXPECT_EQ(audio->codecName, QStringLiteral("wmav2"));
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    EXPECT_GT(GstreamerDecodedFrames(path), minimumFrames) << "frames decoded by asfdemux";
}

void ChooseRows(TListBox* devices, const QString& device, TListBox* formats, int format)
{
    for (int i = 0; i < devices->count(); ++i)
        if (devices->item(i)->text() == device) {
            devices->setCurrentRow(i);  // a user's click: raises the list's click
            break;
        }
    // Checked after the device click, which may have refilled the list. A format of -1, or one
    // past the end, leaves the selection as it is.
    if (format >= 0 && format < formats->count())
        formats->setCurrentRow(format);
}

namespace {
// Clicks the device row and the first format row whose description ends
// with `ending`; its index, or -1.
int ChooseRowEndingWith(TListBox* devices, const QString& device, TListBox* formats, const QString& ending)
{
    // The -1 selects the device alone; the format is then looked up by its text in the rows that
    // click brought up.
    ChooseRows(devices, device, formats, -1);
    for (int i = 0; i < formats->count(); ++i)
        if (formats->item(i)->text().endsWith(ending)) {
            formats->setCurrentRow(i);
            return i;
        }
    return -1;
}
}  // namespace

// The answers write into `rows` when the dialogs open, after this call has returned, so the array
// must outlive them. An entry left at -1 means that no row matched or its dialog never came.
void AnswerStartByRows(ModalWatcher& watcher, const QString& camera, const QString& videoEnding,
                       const QString& microphone, const QString& audioEnding, const QString& file, int (&rows)[2])
{
    rows[0] = rows[1] = -1;
    watcher
        .Then([&rows, camera, videoEnding](QWidget*) {
            rows[0] = ChooseRowEndingWith(F_SelectVideo->LB_VideoDevice, camera, F_SelectVideo->LB_VideoMediaType,
                                          videoEnding);
            F_SelectVideo->B_Ok->click();
        })
        .Then([&rows, microphone, audioEnding](QWidget*) {
            rows[1] = ChooseRowEndingWith(F_SelectAudio->LB_AudioDevice, microphone, F_SelectAudio->LB_AudioMediaType,
                                          audioEnding);
            F_SelectAudio->B_Ok->click();
        });
    AnswerSaveDialog(watcher, file);
}

QString DeliveredSound(const TF_Main& w)
{
    const SessionProbe probe(w.Session());
    if (!probe.GraphActive())
        return {};
    GstPad* pad = AsBaseFilter(probe.Microphone()).Pins().front()->Pad();
    GstAudioInfo sound;
    if (!QTest::qWaitFor(
            [&] {
                // The pad has no caps until the format is negotiated, hence the wait. The call
                // hands over a reference, which Adopt takes so that it is released at each look.
                gst::Caps caps(gst_pad_get_current_caps(pad), gst::Adopt);
                return caps && gst_audio_info_from_caps(&sound, caps.get());
            },
            20000))
        return {};
    return QStringLiteral("%1 %2 Hz %3 ch")
        .arg(QString::fromUtf8(gst_audio_format_to_string(GST_AUDIO_INFO_FORMAT(&sound))))
        .arg(GST_AUDIO_INFO_RATE(&sound))
        .arg(GST_AUDIO_INFO_CHANNELS(&sound));
}

void AnswerSaveDialog(ModalWatcher& watcher, const QString& file)
{
    watcher.Then([file](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return ModalWatcher::Close(modal);
        // As a user does: go to the folder, type the name, press Save. Where
        // the folder does not exist, go to the nearest one that does and type
        // the rest (Qt's file model, sent to a missing folder or completing an
        // absolute path, reads the files of / and /proc).
        QFileInfo folder(QFileInfo(file).absolutePath());
        // For /tmp/t/no-such-folder/out.wmv this climbs to /tmp/t, and the name typed below
        // becomes no-such-folder/out.wmv. It ends at the root at the latest.
        while (!folder.isDir())
            folder = QFileInfo(folder.absolutePath());
        dialog->setDirectory(folder.absoluteFilePath());
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QDir(folder.absoluteFilePath()).relativeFilePath(QFileInfo(file).absoluteFilePath()));
        // accept is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void AnswerStart(ModalWatcher& watcher, const Choice& choice)
{
    // The choice is captured by value because the answers run later, when a temporary passed by
    // the caller is gone.
    watcher
        .Then([choice](QWidget*) {
            ChooseRows(F_SelectVideo->LB_VideoDevice, choice.camera, F_SelectVideo->LB_VideoMediaType,
                       choice.videoFormat);
            F_SelectVideo->B_Ok->click();
        })
        .Then([choice](QWidget*) {
            ChooseRows(F_SelectAudio->LB_AudioDevice, choice.microphone, F_SelectAudio->LB_AudioMediaType,
                       choice.audioFormat);
            F_SelectAudio->B_Ok->click();
        });
    AnswerSaveDialog(watcher, choice.file);
}

// Fills in the plan's devices and encoding but not its file, which the caller sets before Start. A
// failed ASSERT leaves the plan half filled and the session unopened, so wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void OpenTestDevices(RecordingSession& session, RecordingPlan& plan, const QString& videoFormat)
{
    session.CreateLists();
    session.Reset();
    const int camera = session.CameraNames().indexOf(kTestCamera);
    const int microphone = session.MicrophoneNames().indexOf(kTestMicrophone);
    ASSERT_GE(camera, 0);
    ASSERT_GE(microphone, 0);
    const QStringList rows = session.GetVideoMediaTypes(camera);
    int format = -1;
    // Stops at the first row that contains the text, since a found format ends the loop.
    for (int i = 0; i < rows.size() && format < 0; ++i)
        if (rows[i].contains(videoFormat))
            format = i;
    ASSERT_GE(format, 0) << videoFormat.toStdString();
    plan.camera = session.VideoChoice(camera, format);
    // The slider's default position.
    plan.encoding = RecordingEncoding(6, plan.camera.format.Format().Width(), plan.camera.format.Format().Height());
    ASSERT_FALSE(session.GetAudioMediaTypes(microphone).isEmpty());
    plan.microphone = session.AudioChoice(microphone, 0);
    session.Open(plan.camera, plan.microphone);
}

void StartRecording(ModalWatcher& watcher, TF_Main& w, const QString& path)
{
    AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, path});
    w.B_Start->click();
    // An enabled stop button is the sign that the recording started; otherwise the texts of the
    // boxes shown tell why.
    ASSERT_TRUE(w.B_Stop->isEnabled()) << watcher.BoxTexts().join(QLatin1Char('|')).toStdString();
}
