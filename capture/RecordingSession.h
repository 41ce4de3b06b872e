// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording's life without a window: the device and format lists, start
// and stop, and what goes wrong meanwhile. The main window asks it and shows
// what it says; the benchmark and the tests drive it the same way.
//
// A start has two steps, as the user makes it: Open() opens the chosen
// devices with their formats (so that a device or format that fails is told
// before the file is asked for), Start() writes the file the plan names.
// Stop() returns at once; Finished follows, with everything there is to say
// about the recording, when the writer's end has come back from the graph or
// when the wait for it runs out.
//
// Idle -> Open -> Recording -> Stopping -> Idle; a start that fails or is
// given up leaves Open for Idle through Release(). UI thread only.

#include "capture/CameraFrameCounts.h"
#include "capture/DeviceReturn.h"
#include "capture/DeviceSilence.h"
#include "capture/RecordingMonitor.h"
#include "capture/RecordingPlan.h"
#include "capture/RecordingResult.h"
#include "media/writer/FileNews.h"
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QTimer;
class TFilterGraph;
class TFilter;
class TSampleGrabber;
class TASFWriter;
class TVideoWindow;
class TSysDevEnum;
class TEnumMediaType;
class RecordingPolicy;
struct MediaFailure;

class RecordingSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Open, Recording, Stopping };

    // Makes the components. Raises EAssertionFailed when the system has no
    // frame grabber. The preview is made without a parent: whoever shows it
    // gives it one.
    explicit RecordingSession(QObject* parent = nullptr);
    // Finishes a recording in progress first.
    ~RecordingSession() override;
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    State CurrentState() const { return state_; }

    // --- the lists ---
    // Makes the empty format lists; frees all four lists.
    void CreateLists();
    void FreeLists();
    // Releases whatever an earlier attempt left behind, then lists both
    // kinds of devices afresh.
    void Reset();
    // The devices as last listed, by row; empty before Reset().
    QStringList CameraNames() const;
    QStringList MicrophoneNames() const;
    // Lists the formats the device in row `device` offers: the rows to show.
    // Raises what opening the device raises.
    QStringList GetVideoMediaTypes(int device);
    QStringList GetAudioMediaTypes(int device);
    // The device in row `device` with the entry `format` of its format list,
    // as the dialogs left them; a choice without a device or format when a
    // row is outside its list.
    DeviceChoice VideoChoice(int device, int format) const;
    DeviceChoice AudioChoice(int device, int format) const;

    // --- a recording ---
    // Opens the two devices and gives them the chosen formats. Raises
    // EMediaError for a format a device refuses, and what opening a device
    // raises; the devices then stay open until Release() or the next start.
    void Open(const DeviceChoice& camera, const DeviceChoice& microphone);
    // Writes the plan's file and runs the graph; opens the plan's devices
    // first unless Open() already did. Raises on failure.
    void Start(const RecordingPlan& plan);
    // Releases the devices after a start that did not go through.
    void Release();
    // Sends the end into the file and returns. Nothing while not recording
    // or already stopping.
    void Stop();
    // Finishes a recording in progress, or a stop under way, before
    // returning (the program is going away); says nothing.
    void FinishRecording();
    // Repairs the recordings that an earlier run left unfinished.
    void RepairUnfinishedRecordings();

    // The camera's frames so far in the running recording (all zero without one).
    CameraFrameCounts CameraFrames() const;
    // The live picture; it belongs to the session, whoever shows it parents it.
    TVideoWindow* Preview() const;
    // The picture the frame grabber holds now, or a null image (not recording).
    QImage GrabFrame() const;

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
    // The stop has completed: the graph is released.
    void Finished(const RecordingResult& result);

private:
    friend class SessionProbe;

    void CreateCaptureComponents();
    // Lists one kind of device afresh.
    void GetVideoDevides();
    void GetAudioDevices();
    void RenderStreams();
    void OnGraphError(const MediaFailure& failure);
    void OnComponentEnded(const QString& component);
    void CompleteStop();
    // Tells what became of the recording's file (renamed, moved, lost and
    // saved elsewhere), and notes where the take is now.
    void TellFileNews(const std::vector<FileNews>& news);
    void WatchRecording();
    void WatchStop();
    // What moves into the file: it changes while the stop's end is on its way.
    std::uint64_t Progress() const;

    // The components, in creation order.
    std::unique_ptr<TFilterGraph> FilterGraph1;
    std::unique_ptr<TFilter> VideoFilter;
    std::unique_ptr<TFilter> AudioFilter;
    std::unique_ptr<TSampleGrabber> SampleGrabber1;
    std::unique_ptr<TASFWriter> ASFWriter1;
    QPointer<TVideoWindow> VideoWindow1;

    std::unique_ptr<TSysDevEnum> videoDevices_;
    std::unique_ptr<TSysDevEnum> audioDevices_;
    std::unique_ptr<TEnumMediaType> videoMediaTypes_;
    std::unique_ptr<TEnumMediaType> audioMediaTypes_;
    // What the running recording's streams are given (a new one each start).
    std::unique_ptr<RecordingPolicy> policy_;

    // What one recording has noticed so far; begun afresh by each start.
    struct Take {
        bool writeFailed = false;      // the file took no more writes
        QStringList failedComponents;  // reported once each
        bool lossSaid = false;         // the loss of frames was told
        bool graphLogged = false;      // the running graph was logged
        std::uint64_t lostAtStop = 0;  // frames the camera skipped or the buffer let go, up to the click
        bool recorded = false;         // its graph ran: a stop finishes a file
    };

    State state_ = State::Idle;
    DeviceChoice camera_;      // what Open() opened
    DeviceChoice microphone_;
    Take take_;
    QTimer* stopWatch_ = nullptr;
    QTimer* recordingWatch_ = nullptr;
    std::uint64_t lastProgress_ = 0;  // Progress() at the last look during the stop
    QElapsedTimer sinceProgress_;     // since it last changed
    DeviceSilence cameraSilence_{FailingPart::Camera};
    DeviceSilence microphoneSilence_{FailingPart::Microphone};
    // A device that goes away during the take, and comes back.
    std::unique_ptr<DeviceReturn> cameraReturn_;
    std::unique_ptr<DeviceReturn> microphoneReturn_;
    RecordingMonitor monitor_;
};
