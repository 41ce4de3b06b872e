// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Windows Media file writer component. While the graph is active it
// contributes the writer filter: an encoding branch (WMV2 video and WMA audio
// into an ASF file) with one input pin per stream, set up with the encoding
// the writer was given. When the running graph stops, the writer first
// finishes its file (the end of stream reaches the muxer, bounded wait), so
// every stopped recording is a complete file with its duration and index.

#include "media/writer/AsfEncoding.h"
#include "media/writer/FileNews.h"
#include "media/graph/GraphComponent.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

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
    // Whether a reader plays that file to its end: it was finished, or it
    // holds nothing but whole packets after its header (a write failed
    // before its duration and index could be written).
    bool LastFilePlaysThrough() const { return lastFilePlaysThrough_; }
    // The recorded seconds of that file, as its packets hold them.
    double LastFileSeconds() const { return lastFileSeconds_; }
    // The video frames in it.
    std::uint64_t LastFileFrames() const { return lastFileFrames_; }
    // The file that holds the take: during a run, and after it the last
    // run's (FileName() until then, or where the take was moved or saved).
    QString FilePath() const;

    // Where the take goes when its file loses its name (deleted, its folder
    // removed): the places to try, in order, given the path it had.
    using PlacesForLostFile = std::function<QStringList(const QString& lost)>;
    void SetPlacesForLostFile(PlacesForLostFile places) { placesForLostFile_ = std::move(places); }
    // Looks after the running file (the owner's thread, every watch): a file
    // renamed or moved is followed, and the take of a file that lost its
    // name is saved into a new one (AsfWriterBranch::SaveInto). What there
    // is to tell, in order; a failure to save is told once per loss. The
    // end of a run looks once more, and what it finds is told by the next
    // call (or TakeFileNews).
    std::vector<FileNews> LookAfterFile();
    // What the end of the last run found, once.
    std::vector<FileNews> TakeFileNews() { return std::exchange(endNews_, {}); }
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
    // Looks after the file; `now`: a move goes through at once (no buffer flows).
    std::vector<FileNews> Look(bool now);

    bool lastFileComplete_ = false;
    bool lastFilePlaysThrough_ = false;
    QString lastFilePath_;
    PlacesForLostFile placesForLostFile_;
    bool notSavedTold_ = false;  // the file lost its name and no new one could be made: told
    std::vector<FileNews> endNews_;
    double lastFileSeconds_ = 0;
    std::uint64_t lastFileFrames_ = 0;
    bool running_ = false;      // a run's file is open
    bool writeFailed_ = false;  // the file could not be written during this run
    bool finishing_ = false;    // BeginFinish() sent the end of this run
};
