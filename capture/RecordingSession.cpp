// SPDX-License-Identifier: GPL-3.0-or-later
// Recording start and stop, and the errors of a running recording.
#include "capture/RecordingSession.h"
#include "base/Exceptions.h"
#include "base/LogCategories.h"
#include "capture/LostFilePlaces.h"
#include "capture/RecordingJournal.h"
#include "capture/RecordingPolicy.h"
#include "capture/StatusText.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/devices/DeviceFilter.h"
#include "media/formats/EnumMediaType.h"
#include "media/graph/FilterGraph.h"
#include "media/graph/GraphDescription.h"
#include "media/formats/Guids.h"
#include "media/graph/MediaError.h"
#include "media/graph/Pin.h"
#include "media/graph/PinList.h"
#include "media/render/SampleGrabber.h"
#include "media/devices/SysDevEnum.h"
#include "media/render/VideoWindow.h"
#include <QThread>
#include <QTimer>
#include <tuple>

namespace {
// Ends the capture stream that `filter`'s output feeds, behind its capture
// buffer; false when it feeds none.
bool EndCaptureStreamOf(RecordingPolicy& policy, TFilter& filter)
{
    for (const auto& pin : AsBaseFilter(filter).Pins())
        if (pin->Direction() == PINDIR_OUTPUT)
            return policy.EndCaptureStream(pin->Pad());
    return false;
}
}  // namespace

RecordingSession::RecordingSession(QObject* parent) : QObject(parent)
{
    CreateCaptureComponents();
    ASFWriter1->SetPlacesForLostFile(PlacesForLostFile);
    connect(FilterGraph1.get(), &TFilterGraph::GraphError, this, &RecordingSession::OnGraphError);
    connect(FilterGraph1.get(), &TFilterGraph::ComponentEnded, this, &RecordingSession::OnComponentEnded);
    stopWatch_ = new QTimer(this);
    stopWatch_->setInterval(kStopCheckMs);
    connect(stopWatch_, &QTimer::timeout, this, &RecordingSession::WatchStop);
    recordingWatch_ = new QTimer(this);
    recordingWatch_->setInterval(kWatchMs);
    connect(recordingWatch_, &QTimer::timeout, this, &RecordingSession::WatchRecording);
    cameraReturn_ = std::make_unique<DeviceReturn>(FailingPart::Camera, *VideoFilter, this);
    microphoneReturn_ = std::make_unique<DeviceReturn>(FailingPart::Microphone, *AudioFilter, this);
    for (DeviceReturn* r : {cameraReturn_.get(), microphoneReturn_.get()}) {
        connect(r, &DeviceReturn::Said, this, [this](const QString& line) {
            if (state_ == State::Recording)
                emit Said(line);
        });
        // Its stream is filled in from the moment it went away: the file
        // and the summary count the whole time it was away.
        const bool video = r == cameraReturn_.get();
        connect(r, &DeviceReturn::Left, this, [this, video] {
            if (AsfWriterBranch* writer = ASFWriter1->Branch())
                writer->DeviceGone(video);
        });
    }
}

RecordingSession::~RecordingSession()
{
    try {
        FinishRecording();
    } catch (const std::exception&) {
        // The next start repairs the file.
    }
    // The video window is a component of the graph: it goes before the graph.
    delete VideoWindow1.data();
}

void RecordingSession::Reset()
{
    // Whatever an earlier attempt left behind is released first.
    FilterGraph1->Stop();
    if (FilterGraph1->Active())
        FilterGraph1->SetActive(false);
    FilterGraph1->ClearGraph();
    state_ = State::Idle;
    GetVideoDevides();
    GetAudioDevices();
}

void RecordingSession::Release()
{
    if (state_ == State::Open)
        state_ = State::Idle;
    try {
        FilterGraph1->SetActive(false);
    } catch (const std::exception&) {
        // The start's own error is the one the user sees.
    }
    policy_.reset();
}

void RecordingSession::Open(const DeviceChoice& camera, const DeviceChoice& microphone)
{
    KX_ASSERT(state_ == State::Idle || state_ == State::Open,
              QStringLiteral("デバイスを開けません: 録画中です"));
    // The chosen devices, and nothing else, are what the graph opens.
    if (FilterGraph1->Active())
        FilterGraph1->SetActive(false);
    camera_ = camera;
    microphone_ = microphone;
    VideoFilter->BaseFilter.Moniker = camera.device;
    AudioFilter->BaseFilter.Moniker = microphone.device;
    FilterGraph1->SetMode(gmCapture);
    FilterGraph1->SetActive(true);
    state_ = State::Open;
    qCInfo(lcRecording).noquote() << QStringLiteral("camera \"%1\": %2")
                                         .arg(camera.Name(), MediaTypeDescription(camera.format.AMMediaType()));
    qCInfo(lcRecording).noquote() << QStringLiteral("microphone \"%1\": %2")
                                         .arg(microphone.Name(), MediaTypeDescription(microphone.format.AMMediaType()));
    // The chosen formats go to the devices' first pins.
    for (auto [filter, choice] : {std::pair<TFilter*, const DeviceChoice*>{VideoFilter.get(), &camera},
                                  std::pair<TFilter*, const DeviceChoice*>{AudioFilter.get(), &microphone}}) {
        // A device that could not be opened raises its error here, and the
        // error box alone says so.
        TPinList pins(AsBaseFilter(*filter));
        const HRESULT hr = AsStreamConfig(pins.First()).SetFormat(choice->format.Format());
        // A format the device does not take would record nothing: say so now.
        if (Failed(hr))
            throw EMediaError(DescribeHResult(hr), hr);
    }
}

void RecordingSession::Start(const RecordingPlan& plan)
{
    if (state_ != State::Open || !(camera_ == plan.camera) || !(microphone_ == plan.microphone))
        Open(plan.camera, plan.microphone);
    ASFWriter1->SetFileName(plan.file);
    ASFWriter1->SetEncoding(plan.encoding);

    // The preview runs through the frame grabber into the window; picture
    // and sound go into the file writer.
    RenderStreams();

    FilterGraph1->Play();
    // Found and repaired at the next start if this run never finishes it.
    RecordingJournal::Begin(ASFWriter1->FileName());
    take_ = {};
    take_.recorded = true;
    cameraSilence_.Begin(camera_.Name());
    microphoneSilence_.Begin(microphone_.Name());
    cameraReturn_->Begin();
    microphoneReturn_->Begin();
    const MediaFormat& picture = plan.camera.format.Format();
    monitor_.Begin(*VideoWindow1, *ASFWriter1->Branch(), microphone_.Name(),
                   picture.FrameRateDen() > 0 ? double(picture.FrameRateNum()) / picture.FrameRateDen() : 0);
    state_ = State::Recording;
    recordingWatch_->start();
    qCInfo(lcRecording).noquote() << QStringLiteral("recording started: %1 (video %2x%3 at %4 bit/s)")
                                         .arg(ASFWriter1->FileName())
                                         .arg(plan.encoding.width)
                                         .arg(plan.encoding.height)
                                         .arg(plan.encoding.videoBitrate);
}

TVideoWindow* RecordingSession::Preview() const
{
    return VideoWindow1.data();
}

QImage RecordingSession::GrabFrame() const
{
    QImage bitmap;
    if (FilterGraph1->Active())
        SampleGrabber1->GetBitmap(bitmap);
    return bitmap;
}

CameraFrameCounts RecordingSession::CameraFrames() const
{
    return policy_ && (state_ == State::Recording || state_ == State::Stopping) ? policy_->CameraFrames()
                                                                                : CameraFrameCounts{};
}

void RecordingSession::WatchRecording()
{
    // Once the first frame is in the file every link of the graph has its
    // caps: that is the graph worth logging.
    const AsfWriterBranch* writer = ASFWriter1->Branch();
    if (!take_.graphLogged && state_ == State::Recording && writer && writer->VideoFramesWritten() > 0) {
        take_.graphLogged = true;
        if (lcGraph().isInfoEnabled())
            qCInfo(lcGraph).noquote() << "graph running:\n" + DescribeGraph(GST_ELEMENT(FilterGraph1->Pipeline()));
    }
    if (state_ != State::Recording)
        return;
    TellFileNews(ASFWriter1->LookAfterFile());
    for (const QString& line : monitor_.Look())
        emit Said(line);
    // A device that sends nothing is said while it happens, and again when
    // it sends again.
    // A device that went away is told by its return (DeviceReturn.h), not
    // as one that sends nothing: a daemon that has gone is found out first.
    cameraReturn_->Look();
    if (writer) {
        QStringList lines;
        for (auto [silence, away, figures] :
             {std::tuple{&cameraSilence_, cameraReturn_.get(), writer->VideoKeepAlive()},
              std::tuple{&microphoneSilence_, microphoneReturn_.get(), writer->AudioKeepAlive()}}) {
            if (away->Quiet(figures))
                silence->Absorb(figures);
            else
                lines += silence->Check(figures);
        }
        for (const QString& line : lines)
            emit Said(line);
    }
    const CameraFrameCounts frames = CameraFrames();
    if (frames.Lost() == 0 || take_.lossSaid)
        return;
    // Said once: the figure at the stop tells the rest.
    take_.lossSaid = true;
    qCInfo(lcRecording).noquote() << QStringLiteral("frames lost: %1 skipped by the camera, %2 let go by the full buffer")
                                         .arg(frames.skippedByDevice)
                                         .arg(frames.droppedByBuffer);
    emit Said(FramesLostText(frames.Lost()));
}

void RecordingSession::RenderStreams()
{
    CaptureGraphBuilder& builder = FilterGraph1->AsCaptureGraphBuilder();
    policy_ = std::make_unique<RecordingPolicy>();
    builder.SetHooks(policy_.get());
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
        emit Said(PreviewFailureText(preview));
}

void RecordingSession::Stop()
{
    if (state_ == State::Stopping)
        return;
    state_ = State::Stopping;
    recordingWatch_->stop();
    monitor_.End();
    // From the click on, a device that comes back stays out: the streams end.
    cameraReturn_->End();
    microphoneReturn_->End();
    // What the camera skips after the click would never have been in the file.
    const CameraFrameCounts frames = CameraFrames();
    take_.lostAtStop = frames.Lost();
    qCInfo(lcRecording).noquote() << QStringLiteral("stop: %1 frames waiting for the encoder, %2 lost so far, %3 held back from the preview")
                                         .arg(frames.buffered)
                                         .arg(frames.Lost())
                                         .arg(frames.previewHeld);
    emit StopBegun();
    // The streams end behind what waits in their capture buffers, so that
    // everything captured before the click goes into the file; the writer's
    // end then comes back from the graph (OnComponentEnded). Without one to
    // wait for, the stop completes from the event loop.
    if (take_.recorded && FilterGraph1->Active() && ASFWriter1->BeginFinish(false) &&
        policy_ && policy_->EndCaptureStreams()) {
        lastProgress_ = Progress();
        sinceProgress_.start();
        stopWatch_->start();
    } else {
        QTimer::singleShot(0, this, [this] {
            if (state_ == State::Stopping)
                CompleteStop();
        });
    }
}

std::uint64_t RecordingSession::Progress() const
{
    const AsfWriterBranch* writer = ASFWriter1->Branch();
    const CameraFrameCounts frames = CameraFrames();
    // Bytes into the file, frames out of the capture buffer.
    return (writer ? writer->BytesWritten() + writer->VideoFramesWritten() : 0) + (frames.buffered << 40);
}

void RecordingSession::TellFileNews(const std::vector<FileNews>& news)
{
    for (const FileNews& n : news) {
        switch (n.kind) {
        case FileNews::Kind::Moved:
            emit Said(FileMovedText(n.from, n.path));
            RecordingJournal::Begin(n.path);
            break;
        case FileNews::Kind::Lost:
            emit Said(FileLostText(n.from, n.folderGone, n.path));
            RecordingJournal::Begin(n.path);
            break;
        case FileNews::Kind::NotSaved:
            emit Said(FileNotSavedText(n.from, n.error));
            break;
        case FileNews::Kind::Saved:
        case FileNews::Kind::None:
            break;
        }
    }
}

void RecordingSession::WatchStop()
{
    if (state_ != State::Stopping)
        return;
    TellFileNews(ASFWriter1->LookAfterFile());
    const std::uint64_t progress = Progress();
    if (progress != lastProgress_) {
        lastProgress_ = progress;
        sinceProgress_.restart();
        return;
    }
    if (sinceProgress_.elapsed() >= kStopBoundMs) {
        qCWarning(lcRecording).noquote() << QStringLiteral("stop: nothing reached %1 for %2 s; finishing it as it is")
                                                .arg(ASFWriter1->FileName())
                                                .arg(kStopBoundMs / 1000);
        CompleteStop();
    }
}

void RecordingSession::OnComponentEnded(const QString& component)
{
    if (state_ == State::Stopping && component == ASFWriter1->Name())
        CompleteStop();
}

void RecordingSession::CompleteStop()
{
    stopWatch_->stop();
    RecordingResult result;
    result.recorded = std::exchange(take_.recorded, false);
    // Frames that never reached the file: those the camera skipped and those
    // the full capture buffer let go before the click, and those that came
    // after their time had been filled in.
    const AsfWriterBranch* writer = ASFWriter1->Branch();
    const KeepAlive::Figures picture = writer ? writer->VideoKeepAlive() : KeepAlive::Figures{};
    const KeepAlive::Figures sound = writer ? writer->AudioKeepAlive() : KeepAlive::Figures{};
    if (FilterGraph1->Active()) {
        try {
            FilterGraph1->Stop();
            if (result.recorded) {
                // What the end of the take found of its file comes first.
                TellFileNews(ASFWriter1->TakeFileNews());
                result.file = ASFWriter1->FilePath();
                result.complete = ASFWriter1->LastFileComplete();
                result.playsThrough = ASFWriter1->LastFilePlaysThrough();
                result.known = true;
                result.seconds = ASFWriter1->LastFileSeconds();
                result.frames = ASFWriter1->LastFileFrames();
                result.lost = take_.lostAtStop + picture.late;
                result.pictureGap = picture.filled / 1e9;
                result.soundGap = sound.filled / 1e9;
                qCInfo(lcRecording).noquote()
                    << QStringLiteral("recording finished: %1, %2, %3 s, %4 frames, %5 lost, picture filled in %6 s, "
                                      "sound filled in %7 s")
                           .arg(result.file, result.complete ? QStringLiteral("complete") : QStringLiteral("incomplete"))
                           .arg(result.seconds, 0, 'f', 3)
                           .arg(result.frames)
                           .arg(result.lost)
                           .arg(result.pictureGap, 0, 'f', 3)
                           .arg(result.soundGap, 0, 'f', 3);
                // A file that plays to its end is not called unfinished for
                // want of its duration and index.
                if (!result.playsThrough)
                    emit Said(IncompleteFileText(result.file));
            }
        } catch (const EMediaError& e) {
            // The graph would not stop: it is released anyway so that the
            // program can record again, and the error is told.
            qCWarning(lcRecording).noquote() << "the graph would not stop:" << e.Message();
            result.error = std::current_exception();
        }
        Release();
    }
    if (result.recorded) {
        if (result.file.isEmpty())
            result.file = ASFWriter1->FilePath();
        result.elsewhere = result.file != ASFWriter1->FileName();
    }
    state_ = State::Idle;
    if (result.recorded)
        RecordingJournal::End();
    emit Finished(result);
}

void RecordingSession::FinishRecording()
{
    stopWatch_->stop();
    recordingWatch_->stop();
    cameraReturn_->End();
    microphoneReturn_->End();
    if (take_.recorded) {
        qCInfo(lcRecording).noquote() << QStringLiteral("the program ends: finishing %1").arg(ASFWriter1->FileName());
        // What waits in the capture buffers goes into the file first, as at a
        // stop; the program waits while it moves (it is going away: nothing
        // else is left to paint).
        if (state_ != State::Stopping && policy_ && FilterGraph1->Active() && ASFWriter1->BeginFinish(false))
            policy_->EndCaptureStreams();
        std::uint64_t progress = Progress();
        QElapsedTimer still;
        still.start();
        while (!ASFWriter1->EndReached() && still.elapsed() < kStopBoundMs) {
            QThread::msleep(kStopCheckMs / 10);
            if (const std::uint64_t now = Progress(); now != progress) {
                progress = now;
                still.restart();
            }
        }
    }
    // A recording still running is finished by the stop: the writer ends its
    // file before the graph is released.
    FilterGraph1->ClearGraph();
    FilterGraph1->Stop();
    FilterGraph1->SetActive(false);
    policy_.reset();
    state_ = State::Idle;
    if (std::exchange(take_.recorded, false))
        RecordingJournal::End();
}

void RecordingSession::OnGraphError(const MediaFailure& failure)
{
    // A failing element is followed by its consequences (an "internal data
    // stream error" and the like): the first error of a component tells it.
    // Once the file takes no more writes, every later error is its consequence
    // (the devices' streams find no way on: "internal data stream error").
    if (state_ != State::Recording || take_.writeFailed || take_.failedComponents.contains(failure.component))
        return;
    take_.failedComponents << failure.component;
    if (failure.component == ASFWriter1->Name()) {
        // The file can take nothing more: it is finished now with what it holds.
        take_.writeFailed = true;
        emit Said(FailureText(failure, FailingPart::File, ASFWriter1->FilePath()));
        Stop();
        return;
    }
    FailingPart part = FailingPart::Other;
    QString device;
    for (auto [filter, kind, away] :
         {std::tuple{VideoFilter.get(), FailingPart::Camera, cameraReturn_.get()},
          std::tuple{AudioFilter.get(), FailingPart::Microphone, microphoneReturn_.get()}}) {
        if (failure.component != filter->Name())
            continue;
        // A device that went away (its server gone with it) ends nothing: it
        // is told, and put back when it comes back.
        if (away->Failed()) {
            take_.failedComponents.removeAll(failure.component);
            return;
        }
        part = kind;
        device = filter->DeviceName();
        // A device that failed ends its stream in the file, behind what it
        // captured; the other stream and what was recorded so far are kept,
        // and Stop finishes the file.
        if (filter->CurrentFilter() && !(policy_ && EndCaptureStreamOf(*policy_, *filter)))
            ASFWriter1->EndInputFedBy(filter->CurrentFilter()->Element());
    }
    emit Said(FailureText(failure, part, device));
}
