// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows Media file writer component. While the graph is active it
// contributes the writer filter: an encoding branch (WMV2 video and WMA audio
// into an ASF file) with one input pin per stream, configured from a profile.
// When the running graph stops, the writer first finishes its file (the end
// of stream reaches the muxer, bounded wait), so every stopped recording is a
// complete file with its duration and index.

#include "media/writer/ConfigAsfWriter.h"
#include "media/graph/GraphComponent.h"
#include <QString>
#include <cstdint>

class AsfWriterBranch;

enum TWMPredefinedProfile { wmp_V80_255VideoPDA, wmp_V80_56Video };

class TASFWriter : public TGraphComponent {
public:
    TASFWriter(TFilterGraph& graph, QString name);
    ~TASFWriter() override;

    TWMPredefinedProfile Profile = wmp_V80_255VideoPDA;
    int Port = 0;       // no network output
    int MaxUsers = 0;
    bool AutoIndex = true;
    bool MultiPass = false;   // single-pass encoding; kept for the profile's sake
    bool DontCompress = false;

    const QString& FileName() const { return fileName_; }
    // Stores the name and, when the writer filter exists, passes it on at once.
    void SetFileName(const QString& fileName);

    // Non-strict query: the writer filter's configuration, or nullptr.
    IConfigAsfWriter* QueryConfigAsfWriter() const;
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

    static Guid ProfileId(TWMPredefinedProfile profile);

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void FilterAdded() override;
    void GraphAboutToRun() override;
    void GraphStopping() override;
    void GraphStopped() override;
    void ErrorRaised(const GError* error) override;

private:
    QString fileName_ = QStringLiteral("sample.wmv");
    bool lastFileComplete_ = false;
    double lastFileSeconds_ = 0;
    std::uint64_t lastFileFrames_ = 0;
    bool running_ = false;      // a run's file is open
    bool writeFailed_ = false;  // the file could not be written during this run
    bool finishing_ = false;    // BeginFinish() sent the end of this run
};
