// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/AsfWriter.h"
#include "asffile/AsfRepair.h"
#include "base/LogCategories.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/graph/MediaError.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {
constexpr std::chrono::seconds kFinishTimeout{10};
// After BeginFinish the file normally has its end already when the graph
// stops; this only covers the file sink's last write still under way.
constexpr std::chrono::seconds kFinishAfterEndSent{1};

class AsfWriterFilter : public IBaseFilter {
public:
    AsfWriterFilter(const QString& name, std::unique_ptr<AsfWriterBranch> branch)
        : IBaseFilter(name, gst::Element(branch->Element(), gst::AddRef)), branch_(std::move(branch))
    {
        AddPin(gst::Pad(branch_->AudioSink(), gst::AddRef), PINDIR_INPUT, QStringLiteral("Audio Input 01"));
        AddPin(gst::Pad(branch_->VideoSink(), gst::AddRef), PINDIR_INPUT, QStringLiteral("Video Input 01"));
    }

    AsfWriterBranch& Branch() { return *branch_; }

private:
    std::unique_ptr<AsfWriterBranch> branch_;
};

AsfWriterFilter* WriterFilter(const std::shared_ptr<IBaseFilter>& filter)
{
    return static_cast<AsfWriterFilter*>(filter.get());
}
}  // namespace

TASFWriter::TASFWriter(TFilterGraph& graph, QString name) : TGraphComponent(graph, std::move(name)) {}

TASFWriter::~TASFWriter() = default;

void TASFWriter::SetFileName(const QString& fileName)
{
    fileName_ = fileName;
    if (filter_)
        WriterFilter(filter_)->Branch().SetFileName(fileName_);
}

void TASFWriter::SetEncoding(const AsfEncoding& encoding)
{
    encoding_ = encoding;
    if (filter_)
        WriterFilter(filter_)->Branch().Configure(encoding_);
}

AsfWriterBranch* TASFWriter::Branch() const
{
    return filter_ ? &WriterFilter(filter_)->Branch() : nullptr;
}

std::shared_ptr<IBaseFilter> TASFWriter::CreateFilter()
{
    lastFileComplete_ = false;
    QString why;
    std::unique_ptr<AsfWriterBranch> branch = AsfWriterBranch::Create(&why);
    if (!branch) {
        qCWarning(lcWriter).noquote() << QStringLiteral("%1: no writer: %2").arg(Name(), why);
        return nullptr;
    }
    return std::make_shared<AsfWriterFilter>(Name(), std::move(branch));
}

void TASFWriter::FilterAdded()
{
    AsfWriterBranch& branch = WriterFilter(filter_)->Branch();
    branch.Configure(encoding_);
    branch.SetFileName(fileName_);
}

void TASFWriter::GraphAboutToRun()
{
    lastFileComplete_ = false;
    lastFilePlaysThrough_ = false;
    lastFileSeconds_ = 0;
    lastFileFrames_ = 0;
    lastFilePath_.clear();
    notSavedTold_ = false;
    endNews_.clear();
    writeFailed_ = false;
    finishing_ = false;
    QString why;
    const HRESULT hr = WriterFilter(filter_)->Branch().PrepareToRun(&why);
    // A writer with nothing connected takes no part in the run; a missing
    // file name, a file that cannot be created, or a muxer that refuses an
    // input is a refusal to run.
    if (hr == E_INVALIDARG || hr == E_FAIL || (uint32_t(hr) & 0xFFFF0000u) == 0x80070000u) {
        qCWarning(lcWriter).noquote() << QStringLiteral("%1: refused to run: %2").arg(fileName_, why);
        // The file's own refusal is in the user's words and names the file;
        // the writer's inner reasons are for the log.
        const bool fileRefused = !why.isEmpty() && (hr == HR_PATH_NOT_FOUND || hr == HR_ACCESS_DENIED ||
                                                     hr == HR_DISK_FULL || hr == HR_SHARING_VIOLATION);
        throw EMediaError(fileRefused ? why : DescribeHResult(hr), hr);
    }
    running_ = true;
    const AsfEncoding& e = WriterFilter(filter_)->Branch().Encoding();
    qCInfo(lcWriter).noquote()
        << QStringLiteral("writing %1: video %2x%3 at most %4/%5 fps, %6 bit/s, key frame every %7 ms; "
                          "audio %8 Hz, %9 channels, %10 bit/s")
               .arg(fileName_)
               .arg(e.width)
               .arg(e.height)
               .arg(e.frameRateNum)
               .arg(e.frameRateDen)
               .arg(e.videoBitrate)
               .arg(e.keyFrameSpacingMs)
               .arg(e.sampleRate)
               .arg(e.channels)
               .arg(e.audioBitrate);
}

void TASFWriter::GraphStopping()
{
    AsfWriterBranch& branch = WriterFilter(filter_)->Branch();
    // Once a write has failed the muxer may never pass an end on: the file
    // is completed from what reached it (GraphStopped) without waiting.
    if (!writeFailed_ && !branch.DiskFull())
        branch.Finish(finishing_ ? std::chrono::milliseconds(kFinishAfterEndSent) : kFinishTimeout);
}

bool TASFWriter::BeginFinish(bool endInputs)
{
    if (!filter_ || !running_ || writeFailed_)
        return false;
    AsfWriterBranch& branch = WriterFilter(filter_)->Branch();
    if (branch.DiskFull() || !(endInputs ? branch.BeginFinish() : branch.AwaitFinish()))
        return false;
    finishing_ = true;
    qCInfo(lcWriter).noquote() << QStringLiteral("%1: end of the streams sent").arg(fileName_);
    return true;
}

void TASFWriter::GraphStopped()
{
    if (!running_)
        return;
    running_ = false;
    // A file that lost its name during the stop keeps the take all the same.
    endNews_ = Look(true);
    // The header and index are made to agree with the packets in the file:
    // after a failed write, a muxer that never saw the end, or a stream whose
    // timestamps jumped (the program was stopped for a while), they would not.
    const AsfWriterBranch* branch = filter_ ? &WriterFilter(filter_)->Branch() : nullptr;
    const int fd = branch ? branch->FileDescriptor() : -1;
    lastFilePath_ = branch ? branch->FilePath() : fileName_;
    const AsfRepairResult result = fd >= 0 ? RepairAsfFile(fd, lastFilePath_) : RepairAsfFile(lastFilePath_);
    lastFileComplete_ = result.ok;
    lastFilePlaysThrough_ = result.ok || result.playsThrough;
    lastFileSeconds_ = result.seconds;
    // The frames the file holds: counted from its packets where the repair
    // read them all (a file the muxer did not finish); in a finished file
    // they are every frame the encoder gave the muxer.
    lastFileFrames_ = result.packetsRead ? result.videoFrames : branch ? branch->VideoFramesWritten() : 0;
    if (result.ok)
        qCInfo(lcWriter).noquote() << QStringLiteral("%1 finished: %2 s, %3 video frames, %4 packets%5")
                                          .arg(lastFilePath_)
                                          .arg(result.seconds, 0, 'f', 3)
                                          .arg(lastFileFrames_)
                                          .arg(result.packets)
                                          .arg(result.changed ? QStringLiteral(", header and index mended")
                                                              : QString());
    else
        qCWarning(lcWriter).noquote() << QStringLiteral("%1 not complete: %2 (its packets: %3 s, %4 video frames%5)")
                                             .arg(lastFilePath_, result.error)
                                             .arg(result.seconds, 0, 'f', 3)
                                             .arg(lastFileFrames_)
                                             .arg(result.playsThrough ? QStringLiteral(", all readable")
                                                                      : QString());
}

QString TASFWriter::FilePath() const
{
    if (running_ && filter_)
        return WriterFilter(filter_)->Branch().FilePath();
    return lastFilePath_.isEmpty() ? fileName_ : lastFilePath_;
}

std::vector<FileNews> TASFWriter::LookAfterFile()
{
    std::vector<FileNews> news = TakeFileNews();
    if (running_) {
        for (FileNews& n : Look(false))
            news.push_back(std::move(n));
    }
    return news;
}

std::vector<FileNews> TASFWriter::Look(bool now)
{
    std::vector<FileNews> told;
    if (!filter_)
        return told;
    AsfWriterBranch& branch = WriterFilter(filter_)->Branch();
    if (now)
        branch.CompleteMove();
    // A move that ends and the new file's own fate are told in one look.
    for (int looks = 0; looks < 4; ++looks) {
        FileNews news = branch.LookAfterFile();
        switch (news.kind) {
        case FileNews::Kind::None:
            return told;
        case FileNews::Kind::Moved:
            qCInfo(lcWriter).noquote() << QStringLiteral("%1 was moved to %2").arg(news.from, news.path);
            notSavedTold_ = false;
            break;
        case FileNews::Kind::Saved:
            qCInfo(lcWriter).noquote() << QStringLiteral("the take is in %1 now").arg(news.path);
            notSavedTold_ = false;
            break;
        case FileNews::Kind::NotSaved:
            qCWarning(lcWriter).noquote() << QStringLiteral("could not save the take into %1: %2")
                                                 .arg(news.path, QString::fromLocal8Bit(std::strerror(news.error)));
            if (std::exchange(notSavedTold_, true))
                return told;
            break;
        case FileNews::Kind::Lost: {
            int error = 0;
            news.path = placesForLostFile_ ? branch.SaveInto(placesForLostFile_(news.from), &error) : QString();
            if (news.path.isEmpty()) {
                qCWarning(lcWriter).noquote() << QStringLiteral("%1 lost its name; no new file for the take: %2")
                                                     .arg(news.from, QString::fromLocal8Bit(std::strerror(error)));
                if (std::exchange(notSavedTold_, true))
                    return told;
                news.kind = FileNews::Kind::NotSaved;
                news.error = error;
                told.push_back(std::move(news));
                return told;
            }
            qCWarning(lcWriter).noquote() << QStringLiteral("%1 lost its name%2; the take goes into %3")
                                                 .arg(news.from,
                                                      news.folderGone ? QStringLiteral(" (its folder is gone)") : QString(),
                                                      news.path);
            if (now)
                branch.CompleteMove();
            break;
        }
        }
        told.push_back(std::move(news));
        if (!now)
            return told;
    }
    return told;
}

void TASFWriter::ErrorRaised(const GError*)
{
    writeFailed_ = true;
}

bool TASFWriter::EndReached() const
{
    return filter_ && running_ && WriterFilter(filter_)->Branch().EndReached();
}

void TASFWriter::EndInputFedBy(GstElement* upstream)
{
    if (!filter_)
        return;
    for (const auto& pin : filter_->Pins()) {
        // Walk upstream from the pin: inserted queues and converters lie between.
        gst::Pad pad(pin->Pad(), gst::AddRef);
        for (int hops = 0; hops < 16 && pad; ++hops) {
            gst::Pad peer(gst_pad_get_peer(pad.get()), gst::Adopt);
            if (!peer)
                break;
            gst::Element owner(gst_pad_get_parent_element(peer.get()), gst::Adopt);
            if (!owner)
                break;
            if (owner.get() == upstream || gst_object_has_as_ancestor(GST_OBJECT(owner.get()), GST_OBJECT(upstream))) {
                WriterFilter(filter_)->Branch().EndInput(pin->Pad());
                return;
            }
            pad = gst::Pad(gst_element_get_static_pad(owner.get(), "sink"), gst::Adopt);
        }
    }
}

bool TASFWriter::DiskFull() const
{
    return filter_ && WriterFilter(filter_)->Branch().DiskFull();
}
