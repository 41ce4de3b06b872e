// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows Media file writer component. While the graph is active it
// contributes the writer filter: an encoding branch (WMV2 video and WMA audio
// into an ASF file) with one input pin per stream, set up with the encoding
// the writer was given. When the running graph stops, the writer first
// finishes its file (the end of stream reaches the muxer, bounded wait), so
// every stopped recording is a complete file with its duration and index.

#include "media/writer/AsfEncoding.h"
#include "media/graph/GraphComponent.h"
#include <QString>
#include <cstdint>

class AsfWriterBranch;

class TASFWriter : public TGraphComponent {
public:
    TASFWriter(TFilterGraph& graph, QString name);
    ~TASFWriter() override;

    const QString& FileName() const { return fileName_; }
    // Stores the name and, when the writer filter exists, passes it on at once.
    void SetFileName(const QString& fileName);

    // The encoding the file is written with: applied to the writer filter at
    // once when it exists, and to every filter the writer makes. Until it is
    // set, AsfEncoding's defaults.
    void SetEncoding(const AsfEncoding& encoding);
    // The encoding as it was set (the branch applies it normalised: an odd
    // width rounded down, rates and bitrates clamped; see AsfEncoding).
    const AsfEncoding& Encoding() const { return encoding_; }
    // Whether the file of the last run was finished: it reads back whole,
    // with its duration and index, up to its last written packet.
    bool LastFileComplete() const { return lastFileComplete_; }
    // The recorded seconds of that file.
    double LastFileSeconds() const { return lastFileSeconds_; }
    // The video frames written into it.
    std::uint64_t LastFileFrames() const { return lastFileFrames_; }
    // The last run's writes stopped because its disk was full.
    bool DiskFull() const;
    // The encoding branch of the current filter (nullptr while inactive).
    AsfWriterBranch* Branch() const;
    // Starts finishing the running file without waiting: the graph posts the
    // writer's EOS once the file has all of it, and the stop that follows
    // only confirms it. False when there is nothing to wait for: no run, or
    // a file that takes no more writes (the stop completes it from what it
    // holds).
    // `endInputs` false: the caller has sent the streams' ends further up
    // (behind the capture buffers) and the writer only waits for them.
    bool BeginFinish(bool endInputs = true);
    // The end of the running file has reached it.
    bool EndReached() const;
    // Ends the input that the given upstream element feeds (its source
    // failed): the file carries on with the other stream.
    void EndInputFedBy(GstElement* upstream);

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void FilterAdded() override;
    void GraphAboutToRun() override;
    void GraphStopping() override;
    void GraphStopped() override;
    void ErrorRaised(const GError* error) override;

private:
    QString fileName_ = QStringLiteral("sample.wmv");
    AsfEncoding encoding_;
    bool lastFileComplete_ = false;
    double lastFileSeconds_ = 0;
    std::uint64_t lastFileFrames_ = 0;
    bool running_ = false;      // a run's file is open
    bool writeFailed_ = false;  // the file could not be written during this run
    bool finishing_ = false;    // BeginFinish() sent the end of this run
};
