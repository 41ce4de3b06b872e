// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RecordingMonitor.h"
#include "media/render/VideoWindow.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/writer/FrameRateMeter.h"
#include <sys/stat.h>

namespace {
// A camera that sent nothing for this long delivers no frames a second.
constexpr double kNoFramesSeconds = 1.0;
}  // namespace

RecordingMonitor::~RecordingMonitor()
{
    End();
}

void RecordingMonitor::Begin(TVideoWindow& window, const AsfWriterBranch& writer, const QString& microphone,
                             double formatFps)
{
    End();
    window_ = &window;
    writer_ = &writer;
    formatFps_ = formatFps;
    frames_ = 0;
    framesAt_ = 0;
    growth_.Clear();
    silence_.Begin(microphone);
    elapsed_.start();
    overlay_ = std::make_unique<RecordingOverlay>(writer.SoundLevels());
    window.SetOverlay(overlay_.get());
    Look();
}

QStringList RecordingMonitor::Look()
{
    if (!overlay_ || !writer_)
        return {};
    OverlayFigures figures;
    figures.elapsedSeconds = double(elapsed_.nsecsElapsed()) / 1e9;
    figures.formatFramesPerSecond = formatFps_;
    const int fd = writer_->FileDescriptor();
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        figures.fileBytes = std::uint64_t(st.st_size);
        growth_.Add(figures.elapsedSeconds, figures.fileBytes);
        if (const std::optional<std::uint64_t> room = RoomForFile(fd))
            figures.secondsLeft = SecondsLeft(*room, growth_.BytesPerSecond());
    }
    // The camera's rate over its last frames; none while it sends nothing.
    const std::shared_ptr<FrameRateMeter> rate = writer_->FrameRate();
    const std::uint64_t frames = rate ? rate->Frames() : 0;
    if (frames != frames_) {
        frames_ = frames;
        framesAt_ = figures.elapsedSeconds;
    }
    if (rate)
        figures.framesPerSecond =
            figures.elapsedSeconds - framesAt_ >= kNoFramesSeconds && frames > 0 ? 0.0 : rate->FramesPerSecond();
    overlay_->SetFigures(figures);
    if (window_)
        window_->update();
    const std::shared_ptr<SoundLevelMeter> levels = writer_->SoundLevels();
    return levels ? silence_.Check(levels->QuietNow()) : QStringList();
}

void RecordingMonitor::End()
{
    if (window_ && window_->Overlay() == overlay_.get())
        window_->SetOverlay(nullptr);
    overlay_.reset();
    window_ = nullptr;
    writer_ = nullptr;
}
