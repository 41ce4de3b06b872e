// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PipeWire session for tests: the device stack of a Linux desktop
// (pipewire, wireplumber and, by choice, pipewire-pulse, under a D-Bus
// session bus of their own) in a fresh runtime directory, with camera and
// microphone nodes fed by the synthetic devices. GStreamer's pipewire and
// pulse device providers in the test process see exactly this session while
// the object lives: it points XDG_RUNTIME_DIR there (and clears
// PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, PULSE_SERVER, PULSE_RUNTIME_PATH),
// and puts everything back when destroyed.
//
// Without daemons the session is only an empty private runtime directory:
// the machine as it is with no PipeWire and no PulseAudio running.
//
// Every process it starts is the leader of its own process group and is
// killed with SIGKILL when the test process dies; the destructor ends them
// all (SIGTERM, then SIGKILL after a bound) and removes the directory.
// Waits poll for their condition and give up after a generous bound.
//
// The nodes come from kestrova-publish-node (PublishNode.cpp): the
// microphone drives its graph at the pace of its sound, the camera hands out
// one frame a graph cycle, and the camera's white square and the
// microphone's beep mark the same moments. A pipewiresrc reading them
// needs raw video or audio caps downstream when it starts: with ANY caps its
// stream has no media type, wireplumber does not link it but destroys it, and
// the pipeline waits forever without an error.
//
// Use from the test's main thread only (it owns child processes and changes
// the process environment).

#include "media/gst/GstPtr.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QProcess;
class QTemporaryDir;

inline const QString kPipeWireCameraCaps =
    QStringLiteral("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
inline const QString kPipeWireMicrophoneCaps =
    QStringLiteral("audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved");

class PipeWireSession {
public:
    struct Options {
        bool daemons = true;  // false: only the empty private runtime directory
        bool pulse = true;    // also run pipewire-pulse (PulseAudio clients)
    };

    // A device that accepts its consumer, then sends nothing: its publisher
    // stops itself (SIGSTOP) when the stream is first linked, and goes on
    // after resumeAfterMs (never, when negative).
    struct Stall {
        bool whenLinked = false;
        int resumeAfterMs = -1;
    };

    // A published node; false when publishing failed (see Error()).
    struct Node {
        int id = 0;
        QString nodeName;     // node.name, unique in the session: pulsesrc's "device"
        QString description;  // node.description: the device's display name
        bool camera = false;
        QString caps;
        explicit operator bool() const { return id != 0; }
    };

    PipeWireSession();  // daemons, with pipewire-pulse
    explicit PipeWireSession(Options options);
    ~PipeWireSession();
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    // True once the daemons answer (sockets pipewire-0 and pulse/native accept
    // connections, wireplumber has published its "default" metadata); false
    // with the reason and the daemons' output in Error() when they did not.
    bool Started() const { return started_; }
    // The last failure of the session or of one of its calls.
    QString Error() const { return error_; }
    QString RuntimeDir() const;

    // Publishes a node of media.class Video/Source (Audio/Source) named
    // description, fed by kestrovacamsrc (kestrovamicsrc) in the given fixed
    // raw caps, and returns once GStreamer's device monitor lists it, set up
    // (with its caps): through pipewiresrc, and for a microphone also through
    // pulsesrc when pipewire-pulse runs.
    Node AddCamera(const QString& description, const QString& caps = kPipeWireCameraCaps);
    Node AddCamera(const QString& description, const QString& caps, Stall stall);
    Node AddMicrophone(const QString& description, const QString& caps = kPipeWireMicrophoneCaps);
    // Destroys the node (its publisher ends, as when a device is pulled out)
    // and returns once the device monitor lists it no more.
    //
    // These waits probe in a helper process with this process's environment,
    // so they also work while the test records from a node: in this process,
    // a second probe of GStreamer's pipewire provider (0.3.65) while a
    // pipewiresrc is open hangs.
    bool Remove(const Node& node);
    // Stops the node's publisher (SIGSTOP), as a driver that hangs: the node
    // stays in the session and nothing more comes from it. Thaw lets it go on
    // (SIGCONT).
    bool Freeze(const Node& node);
    bool Thaw(const Node& node);
    // Mutes a microphone node at its source (it sends digital silence from
    // then on, as a muted input does), or lets its sound through again.
    bool Mute(const Node& node, bool mute);
    // Whether the node's publisher is stopped now (by Freeze or by itself).
    bool Frozen(const Node& node) const;

    // Kills the node's publisher (SIGKILL), as a cable pulled out: its node
    // is destroyed at once. Returns once the process has ended; the device
    // monitor is not waited for (a program under test notices by itself).
    bool Pull(const Node& node);
    // Publishes the node again, under the same node name and description
    // (as the same device plugged in again: a new node id and object
    // serial), and returns once the device monitor lists it.
    bool Replug(const Node& node);
    // Kills the PipeWire daemon (SIGKILL), as an update that restarts it:
    // wireplumber and every publisher end with it (a desktop's wireplumber
    // service is bound to the daemon's), pipewire-pulse stays and serves its
    // clients through the next daemon. Returns once they have ended.
    bool KillDaemon();
    // Starts pipewire and wireplumber again (and pipewire-pulse, when the
    // session has it and it does not run), and returns once they answer.
    // The nodes come back with Replug, as a device's node comes back with
    // its daemon.
    bool RestartDaemons();
    // Kills pipewire-pulse alone (SIGKILL), as an update that restarts the
    // sound server: its clients' streams end, the nodes stay. Returns once
    // it has ended.
    bool KillSoundServer();
    // Starts pipewire-pulse again and returns once it answers.
    bool StartSoundServer();

private:
    Node Publish(bool camera, const QString& description, const QString& caps, Stall stall, Node node);
    bool StartDeviceStack();
    // Signals the node's publisher: its process group, or the process alone.
    bool Signal(const Node& node, int signal, bool group = true);
    std::unique_ptr<QProcess> StartProcess(const QString& program, const QStringList& arguments,
                                           const QString& logName);
    bool StartDaemon(const QString& program, const QStringList& arguments = {});
    // Polls answer (which names what it waits for) while no daemon exited.
    bool WaitForDaemons(const std::function<bool(QString*)>& answer);
    bool DaemonsAnswer(QString* waitingFor);
    QString DaemonLogs() const;
    void SetEnvironment(const char* name, const QByteArray* value);
    bool Fail(const QString& error);

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    bool started_ = false;
    QString error_;
    struct SavedVariable {
        QByteArray name;
        bool wasSet = false;
        QByteArray value;
    };
    std::vector<SavedVariable> savedEnvironment_;
    std::vector<std::unique_ptr<QProcess>> daemons_;         // in start order
    std::map<int, std::unique_ptr<QProcess>> publishers_;  // by Node::id
    int nextNodeId_ = 1;
    int publications_ = 0;
};

// A device as GStreamer's device monitor lists it (a fresh probe of every
// provider, as a program's device enumeration does). With GStreamer's
// pipewire plugin 0.3.65, probe only while this process has no pipewiresrc
// open (READY or above): the probes share that element's connection, and the
// second one hangs.
struct ListedDevice {
    gst::Device device;
    QString displayName;
    QString factory;   // of the element it creates: pipewiresrc, pulsesrc, ...
    QString nodeName;  // its node.name property; empty for devices without one
};
// Devices of deviceClass ("Video/Source", "Audio/Source"); both when null.
std::vector<ListedDevice> ListDevices(const char* deviceClass = nullptr);
