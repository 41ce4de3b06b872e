// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording's life without a window: the filter graph and its components,
// the device and format lists, start and stop, and what goes wrong meanwhile.
// The main window asks it and shows what it says; the benchmark and the tests
// drive it directly.
//
// A start has two steps, as the user makes it: Open() opens the devices
// clicked last in the selection dialogs with the chosen formats, Start()
// writes the file. Stop() returns at once; Finished follows when the writer's
// end has come back from the graph, or when the wait for it runs out.
// UI thread only.

#include "capture/DeviceSilence.h"
#include "capture/RecordingMonitor.h"
#include "forms/Strings.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

class QTimer;
class QWidget;
class TFilterGraph;
class TFilter;
class TSampleGrabber;
class TASFWriter;
class TVideoWindow;
class TSysDevEnum;
class TEnumMediaType;
class TXMLDocument;
struct MediaFailure;
struct CameraFrameCounts;

// What a finished recording holds.
struct RecordingFigures {
    bool known = false;        // false: the recording's graph would not stop
    double seconds = 0;        // its length
    std::uint64_t frames = 0;  // video frames written
    std::uint64_t lost = 0;    // camera frames that did not reach the file
    double pictureGap = 0;     // seconds the camera sent nothing, filled in
    double soundGap = 0;       // seconds the microphone sent nothing, filled in
};

// Rows of the format lists last filled by GetVideoMediaTypes and
// GetAudioMediaTypes.
struct RecordingChoice {
    int videoFormat = -1;
    int audioFormat = -1;
};

class RecordingSession : public QObject {
    Q_OBJECT
public:
    // Makes the components. Raises EAssertionFailed when the system has no
    // frame grabber. The video window is made without a parent: whoever shows
    // it gives it one.
    explicit RecordingSession(QObject* parent = nullptr);
    // Finishes a recording in progress first.
    ~RecordingSession() override;
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // The components, in creation order.
    std::unique_ptr<TFilterGraph> FilterGraph1;
    std::unique_ptr<TFilter> VideoFilter;
    std::unique_ptr<TFilter> AudioFilter;
    std::unique_ptr<TSampleGrabber> SampleGrabber1;
    std::unique_ptr<TASFWriter> ASFWriter1;
    QPointer<TVideoWindow> VideoWindow1;
    std::unique_ptr<TXMLDocument> XMLDocument1;

    // The lists: devices as last listed, and the formats of the device
    // clicked last.
    std::unique_ptr<TSysDevEnum> VideoDevices;
    std::unique_ptr<TEnumMediaType> VideoMediaTypes;
    std::unique_ptr<TSysDevEnum> AudioDevices;
    std::unique_ptr<TEnumMediaType> AudioMediaTypes;

    // Makes the empty format lists; frees all four lists.
    void CreateLists();
    void FreeLists();

    // Lists the devices afresh.
    void GetVideoDevides(std::unique_ptr<TSysDevEnum>& vd);
    void GetAudioDevices(std::unique_ptr<TSysDevEnum>& ad);
    // Makes the device in row `Selected` the one the next start opens, and
    // fills `stl` with the formats it offers.
    void GetVideoMediaTypes(int Selected, TStrings& stl);
    void GetAudioMediaTypes(int Selected, TStrings& stl);

    // Releases whatever an earlier attempt left behind, then lists both
    // kinds of devices.
    void Reset();
    // Activates the graph with the devices clicked last and gives them the
    // chosen formats. Raises EMediaError for a format a device refuses.
    void Open(const RecordingChoice& choice);
    // Writes `file` with the profile the frame size and `quality` (the
    // slider's position, 1-20) give, and runs the graph. Raises on failure.
    void Start(const QString& file, int quality);
    // Releases the graph after a start that did not go through.
    void Release();
    bool Recording() const { return recording_; }
    bool Stopping() const { return stopping_; }

    // Sends the end into the file and returns. Nothing while not recording
    // or already stopping.
    void Stop();
    // Finishes a recording in progress, or a stop under way, before
    // returning (the program is going away); says nothing.
    void FinishRecording();
    // After Finished: raises the error the graph gave while stopping, if any.
    void RethrowStopError();

    // The writer's profile from the frame size and the quality of the start.
    void SetWMVProfile(int w, int h);
    // The three streams of a recording: camera preview through the grabber
    // into the video window, camera and sound into the writer.
    void RenderStreams();

    // The camera's frames so far in the running recording (all zero without one).
    CameraFrameCounts CameraFrames() const;
    // The last recording that stopped; valid after Finished.
    const RecordingFigures& LastRecording() const { return last_; }

    // Repairs the recordings that an earlier run left unfinished.
    void RepairUnfinishedRecordings();

    // How long a stop waits for the writer's end while nothing moves into
    // the file before it completes anyway; while something moves, it waits.
    static constexpr int kStopBoundMs = 10000;
    // How often a stop looks whether the file still grows.
    static constexpr int kStopCheckMs = 250;
    // How often a recording looks for lost frames and silent devices.
    static constexpr int kWatchMs = 250;

signals:
    // A line for the status log.
    void Said(const QString& line);
    // A stop has begun: the user's, or one that a failed write forced.
    void StopBegun();
    // The stop has completed: the graph is released, and `complete` tells
    // whether the file reads back whole.
    void Finished(bool complete);

private:
    void CreateCaptureComponents();
    void OnGraphError(const MediaFailure& failure);
    void OnComponentEnded(const QString& component);
    void CompleteStop();
    void WatchRecording();
    void WatchStop();
    // What moves into the file: it changes while the stop's end is on its way.
    std::uint64_t Progress() const;

    RecordingChoice choice_;
    int quality_ = 6;
    bool opened_ = false;
    bool recording_ = false;
    bool stopping_ = false;
    bool writeFailed_ = false;      // the file took no more writes in this recording
    QStringList failedComponents_;  // reported once each per recording
    QTimer* stopWatch_ = nullptr;
    QTimer* recordingWatch_ = nullptr;
    std::uint64_t lastProgress_ = 0;  // Progress() at the last look during the stop
    QElapsedTimer sinceProgress_;     // since it last changed
    DeviceSilence cameraSilence_{FailingPart::Camera};
    DeviceSilence microphoneSilence_{FailingPart::Microphone};
    RecordingMonitor monitor_;
    bool lossSaid_ = false;       // the loss of frames was told in this recording
    bool graphLogged_ = false;    // the running graph was logged in this recording
    std::uint64_t lostAtStop_ = 0;  // frames the camera skipped or the buffer let go, up to the click
    RecordingFigures last_;
    std::exception_ptr stopError_;
};
