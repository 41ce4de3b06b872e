// Recording start and stop.
#include "base/Exceptions.h"
#include "capture/RecordingJournal.h"
#include "forms/Application.h"
#include "forms/MessageBoxes.h"
#include "media/AsfWriter.h"
#include "media/CaptureGraphBuilder.h"
#include "media/DeviceFilter.h"
#include "media/EnumMediaType.h"
#include "media/FilterGraph.h"
#include "media/Guids.h"
#include "media/MediaError.h"
#include "media/PinList.h"
#include "media/SampleGrabber.h"
#include "media/SysDevEnum.h"
#include "media/VideoWindow.h"
#include "profile/ProfileText.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

namespace {
QString HexCode(HRESULT code)
{
    return QStringLiteral("%1").arg(uint32_t(code), 8, 16, QLatin1Char('0')).toUpper();
}

// Releases the graph unless the start went through: a start that fails at
// any step, or is cancelled, leaves nothing active behind and the program
// ready to record again.
class StartAttempt {
public:
    explicit StartAttempt(TFilterGraph& graph) : graph_(graph) {}
    ~StartAttempt()
    {
        if (succeeded_)
            return;
        try {
            graph_.SetActive(false);
        } catch (const std::exception&) {
            // The start's own error is the one the user sees.
        }
    }
    StartAttempt(const StartAttempt&) = delete;
    StartAttempt& operator=(const StartAttempt&) = delete;
    void Succeeded() { succeeded_ = true; }

private:
    TFilterGraph& graph_;
    bool succeeded_ = false;
};
}  // namespace

void TF_Main::B_StartClick(QObject*)
{
    // Whatever an earlier attempt left behind is released first.
    FilterGraph1->Stop();
    if (FilterGraph1->Active())
        FilterGraph1->SetActive(false);
    FilterGraph1->ClearGraph();

    // The dialogs start with empty lists, and the devices are listed afresh.
    F_SelectVideo->LB_VideoDevice->Items().Clear();
    F_SelectVideo->LB_VideoMediaType->Items().Clear();
    F_SelectAudio->LB_AudioDevice->Items().Clear();
    F_SelectAudio->LB_AudioMediaType->Items().Clear();
    GetVideoDevides(VideoDevices);
    GetAudioDevices(AudioDevices);

    // A recording needs a camera and a microphone.
    if (VideoDevices->CountFilters() == 0) {
        ShowMessage(QStringLiteral("有効なカメラがありません"));
        return;
    }
    if (AudioDevices->CountFilters() == 0) {
        ShowMessage(QStringLiteral("有効なオーディオでデバイスがありません"));
        return;
    }

    // The user chooses a camera and one of its formats, then a microphone
    // and one of its formats.
    for (int i = 0; i < VideoDevices->CountFilters(); ++i)
        F_SelectVideo->LB_VideoDevice->Items().Add(VideoDevices->FriendlyName(i));
    for (int i = 0; i < AudioDevices->CountFilters(); ++i)
        F_SelectAudio->LB_AudioDevice->Items().Add(AudioDevices->FriendlyName(i));
    if (F_SelectVideo->ShowModal() != mrOk)
        return;
    if (F_SelectAudio->ShowModal() != mrOk)
        return;

    // The graph opens the devices that were clicked last. From here on a
    // start that fails releases the graph again (StartAttempt).
    FilterGraph1->SetMode(gmCapture);
    FilterGraph1->SetActive(true);
    StartAttempt attempt(*FilterGraph1);

    // The chosen formats go to the devices' first pins.
    const AM_MEDIA_TYPE& videoType =
        VideoMediaTypes->Items(F_SelectVideo->LB_VideoMediaType->ItemIndex()).AMMediaType();
    const AM_MEDIA_TYPE& audioType =
        AudioMediaTypes->Items(F_SelectAudio->LB_AudioMediaType->ItemIndex()).AMMediaType();
    for (auto [filter, type] : {std::pair<TFilter*, const AM_MEDIA_TYPE*>{VideoFilter.get(), &videoType},
                                std::pair<TFilter*, const AM_MEDIA_TYPE*>{AudioFilter.get(), &audioType}}) {
        if (!filter->CurrentFilter() && !filter->LastOpenError().isEmpty())
            AddStatus(QStringLiteral("デバイスを開けません: %1 (%2)").arg(filter->DeviceName(), filter->LastOpenError()));
        TPinList pins(AsBaseFilter(*filter));
        const HRESULT hr = AsStreamConfig(pins.First()).SetFormat(*type);
        // A format the device does not take would record nothing: say so now.
        if (Failed(hr))
            throw EMediaError(DescribeHResult(hr), hr);
    }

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
    ASFWriter1->SetFileName(SaveDialog1->FileName);

    // The encoding profile comes from the chosen frame size and the slider.
    const auto header = VideoInfoOf(videoType);
    if (!header)
        throw EMediaError(DescribeHResult(VFW_E_INVALIDMEDIATYPE), VFW_E_INVALIDMEDIATYPE);
    SetWMVProfile(header->bmiHeader.biWidth, header->bmiHeader.biHeight);

    // The preview runs through the frame grabber into the window; picture
    // and sound go into the file writer.
    RenderStreams();

    // The graph runs, and the window shows that it records.
    FilterGraph1->Play();
    attempt.Succeeded();
    // Found and repaired at the next start if this run never finishes it.
    RecordingJournal::Begin(ASFWriter1->FileName());
    SetControlState(false, true, false);
    failedComponents_.clear();
    writeFailed_ = false;
    recording_ = true;
    AddStatus(QStringLiteral("録画開始"));
}

void TF_Main::RenderStreams()
{
    CaptureGraphBuilder& builder = FilterGraph1->AsCaptureGraphBuilder();
    const HRESULT preview = builder.RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, &AsBaseFilter(*VideoFilter),
                                                 &AsBaseFilter(*SampleGrabber1), &AsBaseFilter(*VideoWindow1));
    const HRESULT video = builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(*VideoFilter), nullptr,
                                               &AsBaseFilter(*ASFWriter1));
    const HRESULT audio = builder.RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, &AsBaseFilter(*AudioFilter), nullptr,
                                               &AsBaseFilter(*ASFWriter1));
    // A file without its picture or its sound is no recording.
    for (HRESULT hr : {video, audio})
        if (Failed(hr))
            throw EMediaError(DescribeHResult(hr), hr);
    if (Failed(preview))
        AddStatus(QStringLiteral("プレビューを表示できません ($%1)").arg(HexCode(preview)));
}

void TF_Main::B_StopClick(QObject*)
{
    if (!B_Stop->isEnabled())
        return;  // already stopping, or stopped
    B_Stop->setEnabled(false);
    AddStatus(QStringLiteral("停止処理中"));
    QApplication::processEvents();
    const bool wasRecording = recording_;
    recording_ = false;
    if (FilterGraph1->Active()) {
        try {
            FilterGraph1->Stop();
        } catch (const EMediaError&) {
            // The graph would not stop: release it anyway so the program can
            // record again, then show the error.
            FilterGraph1->SetActive(false);
            SetControlState(true, false, true);
            throw;
        }
        if (wasRecording && !ASFWriter1->LastFileComplete())
            AddStatus(QStringLiteral("ファイルを最後まで書き込めませんでした: %1").arg(ASFWriter1->FileName()));
        FilterGraph1->SetActive(false);
    }
    if (wasRecording)
        RecordingJournal::End();
    SetControlState(true, false, true);
    AddStatus(QStringLiteral("録画停止"));
}

void TF_Main::FinishRecording()
{
    // A recording still running is finished by the stop: the writer ends its
    // file before the graph is released.
    FilterGraph1->ClearGraph();
    FilterGraph1->Stop();
    FilterGraph1->SetActive(false);
    if (recording_)
        RecordingJournal::End();
    recording_ = false;
}

void TF_Main::StopAfterWriteFailure()
{
    // Not from inside the graph's own message handling: the stop releases it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (recording_)
                RunHandler([this] { B_StopClick(B_Stop); });
        },
        Qt::QueuedConnection);
}

void TF_Main::OnGraphError(const QString& description, int code, const QString& component)
{
    // A failing element is followed by its consequences (an "internal data
    // stream error" and the like): the first error of a component tells it.
    // Once the file takes no more writes, every later error is its consequence
    // (the devices' streams find no way on: "internal data stream error").
    if (!recording_ || writeFailed_ || failedComponents_.contains(component))
        return;
    failedComponents_ << component;
    if (component == ASFWriter1->Name()) {
        // The file can take nothing more: it is finished now with what it holds.
        writeFailed_ = true;
        if (code == HR_DISK_FULL)
            AddStatus(QStringLiteral("ディスクがいっぱいです: %1").arg(ASFWriter1->FileName()));
        else
            AddStatus(QStringLiteral("ファイルのエラー: %1 ($%2)").arg(description, HexCode(code)));
        StopAfterWriteFailure();
        return;
    }
    QString what = QStringLiteral("録画エラー");
    if (component == VideoFilter->Name())
        what = QStringLiteral("カメラのエラー: ") + VideoFilter->DeviceName();
    else if (component == AudioFilter->Name())
        what = QStringLiteral("オーディオデバイスのエラー: ") + AudioFilter->DeviceName();
    AddStatus(QStringLiteral("%1: %2 ($%3)").arg(what, description, HexCode(code)));
    // A device that failed ends its stream in the file; the other stream and
    // what was recorded so far are kept, and Stop finishes the file.
    for (TFilter* filter : {VideoFilter.get(), AudioFilter.get()})
        if (component == filter->Name() && filter->CurrentFilter())
            ASFWriter1->EndInputFedBy(filter->CurrentFilter()->Element());
}
