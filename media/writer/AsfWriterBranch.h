// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoding branch of the Windows Media file writer: a GstBin that takes a
// raw video stream and a raw audio stream and writes them as WMV2 + WMA2 into
// one ASF file.
//
//   video_sink ─ queue ─ videoscale ─ videoconvert ─ I420 caps ─ kxkeepalive ─ kxwmv2enc ─┐
//                                                                                      asfmux ─ fdsink
//   audio_sink ─ queue ─ audioconvert ─ audioresample ─ F32LE caps ─ kxkeepalive ─ avenc_wmav2 ─┘
//
// kxwmv2enc is our own WMV2 encoder element (Wmv2Encoder.h): avenc_wmv2 does
// not honour its bitrate. kxkeepalive (KeepAlive.h) fills a stream in while
// its device sends nothing, so that the muxer goes on with the other one,
// and brings a camera faster than the profile's frame rate down to it.
//
// Each encoder's src pad carries a TimestampRebase probe (see there), and the
// muxer's src pad a probe that corrects the Packet Length field of partly
// filled data packets (see the .cpp), without which FFmpeg rejects a file's
// last packet whenever it is less than half full. The owner (the file writer) adds Element() to its
// pipeline, links the camera's and the microphone's streams to VideoSink()
// and AudioSink(), calls PrepareToRun() and sets the pipeline to PLAYING. To
// end the file it calls Finish() while the pipeline still runs and only then
// sets it to NULL: the ASF muxer writes the index and the header's duration,
// size and packet count when EOS reaches it, and a file stopped without that
// is not seekable and has no duration.
//
// Errors of the elements (the file cannot be written, the disk is full, caps
// that cannot be negotiated, ...) are posted on the pipeline's bus as usual;
// the branch neither catches nor hides them.
//
// Threads: every member function is for the thread that owns the pipeline
// (the UI thread), one call at a time. Five kinds of pad probe run on
// streaming threads and touch only state they share with this object through
// reference-counted blocks, so the object may be destroyed at any time:
//  - on each input's ghost pad (upstream's streaming thread): the input's
//    end (StreamEnd.h);
//  - on each encoder's src pad (the queue's thread): rebases timestamps;
//  - on the muxer's src pad (the muxer's thread): corrects data packets;
//  - on the fdsink's sink pad (the muxer's thread): notes the arrival of
//    EOS and wakes a waiting Finish(); and the disk guard (DiskGuard.h);
//  - after each input's conversion (the input queue's thread): the sound's
//    level (SoundLevelMeter.h) and the camera's rate (FrameRateMeter.h).

#include "base/HResult.h"
#include "media/writer/AsfEncoding.h"
#include "media/writer/FileNews.h"
#include "media/writer/KeepAlive.h"
#include "media/gst/GstPtr.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class DiskGuard;
class FileMove;
class FrameRateMeter;
class MuxerOutputFix;
class RecordingFile;
class SoundLevelMeter;

namespace asfwriter_detail {
struct Input;      // one stream's chain of elements and its end
struct SinkWatch;  // EOS arrival at the file sink, shared with its probe
}  // namespace asfwriter_detail

class AsfWriterBranch {
public:
    // Makes the branch with the default AsfEncoding. Returns null when an
    // element it needs is not installed or cannot be linked; *error (if given)
    // then names the missing factories / the failed link.
    static std::unique_ptr<AsfWriterBranch> Create(QString* error = nullptr);
    ~AsfWriterBranch();
    AsfWriterBranch(const AsfWriterBranch&) = delete;
    AsfWriterBranch& operator=(const AsfWriterBranch&) = delete;

    // The bin, borrowed: valid as long as this object lives; a pipeline that
    // adds it (gst_bin_add) holds its own reference.
    GstElement* Element() const;
    // The input ghost pads, borrowed. Each takes any raw video / raw audio
    // (the branch converts). Null once PrepareToRun() has removed the input.
    GstPad* VideoSink() const;
    GstPad* AudioSink() const;

    // Applies `encoding` to the converters, the encoders and the caps between
    // them. May be called again until the pipeline leaves READY; later calls
    // are not supported. Out-of-range values are normalised (even width,
    // audio bitrate 24000..256000, rate 8000..48000, 1..2 channels);
    // Encoding() returns what was applied.
    void Configure(const AsfEncoding& encoding);
    const AsfEncoding& Encoding() const { return encoding_; }

    // The output path, stored. PrepareToRun() creates (or empties) and
    // locks the file.
    void SetFileName(const QString& path);
    const QString& FileName() const { return fileName_; }

    // Call just before the pipeline goes to PLAYING (pipeline in NULL or
    // READY); without it nothing reaches the muxer. Attaches each input whose
    // ghost pad is linked to the muxer, and removes each input whose ghost
    // pad is not linked, so the file holds just the connected streams and the
    // muxer does not wait for a stream that never comes. The first call fixes
    // the file's streams; a later call (for another run into a new file)
    // re-arms Finish(). Then creates the file (RecordingFile.h), closing
    // the previous run's. Returns S_OK; E_INVALIDARG when no file name is set;
    // E_UNEXPECTED when neither input is linked (the file would get nothing;
    // both inputs are then gone) or when an input attached by an earlier call
    // is no longer linked; E_FAIL when the muxer refuses an input; the file's
    // own code (HR_PATH_NOT_FOUND, HR_ACCESS_DENIED, HR_SHARING_VIOLATION) when
    // it cannot be created. *error (if given) gets the reason.
    HRESULT PrepareToRun(QString* error = nullptr);

    // Ends the file while the pipeline is PLAYING: sends EOS into the
    // branch's inputs (not into the sources: the rest of the pipeline keeps
    // running) and waits at most `timeout` until the EOS has passed the
    // file sink. Returns true when the file is complete; the pipeline may then
    // be set to NULL. Returns false at once if the bin is not PLAYING, and
    // false after `timeout` if the EOS did not arrive (the file is then
    // incomplete). Does not block on an input whose streaming thread is stuck
    // in a full queue while the other input has stopped delivering data.
    // Calling it again after success returns true; after a timeout, it waits
    // again.
    bool Finish(std::chrono::milliseconds timeout);
    // Starts ending the file and returns at once: EOS goes into each input (an
    // input whose streaming thread is busy gets it as soon as its pad is
    // idle). Once the EOS has reached the file, the bin posts EOS, which the
    // pipeline forwards; Finish() then only confirms it. False, sending
    // nothing, when the bin is not PLAYING, has no input, or its EOS has
    // reached the file already (both inputs were ended).
    bool BeginFinish();
    // The same for streams whose ends the caller sends further up (behind
    // what waits in front of the writer): checks that an end is to be waited
    // for and sends nothing.
    bool AwaitFinish() const;
    // The EOS of this run has reached the file.
    bool EndReached() const;
    // True once a Finish() of this run has succeeded.
    bool IsFinished() const { return finished_; }
    // The video frames that the encoder has given the muxer in this run.
    std::uint64_t VideoFramesWritten() const { return *videoFrames_; }
    // What each input's keep-alive has filled in during this run (all zero
    // for an input the branch does not have).
    KeepAlive::Figures VideoKeepAlive() const;
    KeepAlive::Figures AudioKeepAlive() const;
    // The camera's (video) or the microphone's device is gone: its stream is
    // filled in from now on rather than after the keep-alive's timeout,
    // until the device sends again. Nothing for an input the branch does
    // not have. Any thread.
    void DeviceGone(bool video);
    // Bytes the muxer has handed to the file in this run: grows while the
    // file is being written.
    std::uint64_t BytesWritten() const;
    // The descriptor of this run's file (locked, open for reading and
    // writing); -1 before the first run. After a move (SaveInto) it holds
    // the new file under the same number.
    int FileDescriptor() const;
    // Where this run's file is: the path it was created at, or where it was
    // found renamed or moved, or the new file it was saved into.
    QString FilePath() const;

    // What became of this run's file since the last look: renamed or moved
    // (followed: FilePath() is the new path), lost its name, or a move
    // begun by SaveInto() that is over (Saved, NotSaved). A file that lost
    // its name is told again at every look until it is saved.
    FileNews LookAfterFile();
    // Moves this run's take into a new file at the first of `places` that
    // can be made (a file that is there already is never touched) and has
    // room for the take and the disk guard's reserve. The take is copied
    // while the recording goes on, and the new file takes the old one's
    // descriptor between two writes (FileMove.h); a later look tells when
    // (Saved). Returns the place chosen, or empty with *error (errno) when
    // none would do.
    QString SaveInto(const QStringList& places, int* error);
    // Completes a move under way here and now; only while no buffer flows
    // (the pipeline does not run).
    void CompleteMove();
    // The disk had no room left for this run's file: its writes stopped
    // (DiskGuard.h) and the sink posted NO_SPACE_LEFT.
    bool DiskFull() const;
    // The level of this run's sound in the file's format, and the rate of its
    // camera's frames; null for an input the branch does not have.
    std::shared_ptr<SoundLevelMeter> SoundLevels() const { return soundLevels_; }
    std::shared_ptr<FrameRateMeter> FrameRate() const { return frameRate_; }

    // Ends one input early (its source failed during the recording): the
    // input's EOS goes to the muxer, which carries on with the other stream,
    // and later data on that input is dropped. Does not wait. `sinkPad` must be
    // VideoSink() or AudioSink() (EAssertionFailed otherwise).
    void EndInput(GstPad* sinkPad);

private:
    using Input = asfwriter_detail::Input;
    using SinkWatch = asfwriter_detail::SinkWatch;

    AsfWriterBranch();
    bool Build(QString* error);
    Input* FindInput(GstPad* sinkPad) const;
    void RemoveInput(Input& input);
    bool WaitForSinkDone(std::chrono::steady_clock::time_point deadline);

    gst::Element bin_;
    gst::Element mux_;
    gst::Element sink_;
    std::unique_ptr<Input> video_;
    std::unique_ptr<Input> audio_;
    std::shared_ptr<SinkWatch> watch_;
    // Counted by a probe on the video encoder's src pad (its thread).
    std::shared_ptr<std::atomic<std::uint64_t>> videoFrames_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Counted by a probe on the file sink's pad (the muxer's thread).
    std::shared_ptr<std::atomic<std::uint64_t>> bytesWritten_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<MuxerOutputFix> output_;
    std::shared_ptr<SoundLevelMeter> soundLevels_;
    std::shared_ptr<FrameRateMeter> frameRate_;
    std::unique_ptr<DiskGuard> guard_;     // watches file_'s descriptor
    std::unique_ptr<RecordingFile> file_;  // this run's file, locked while it lives
    std::unique_ptr<RecordingFile> moving_;  // the new file a move (SaveInto) fills
    std::unique_ptr<FileMove> move_;
    AsfEncoding encoding_;
    QString fileName_;
    bool finished_ = false;
};
