// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PipeWireSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Bounds of the waits: far above what a loaded CI machine needs.
constexpr int kStartTimeoutMs = 20000;
constexpr int kDeviceTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 5000;
constexpr int kToolTimeoutMs = 10000;
constexpr int kPollIntervalMs = 25;

// Variables that would send PipeWire or PulseAudio clients elsewhere.
constexpr const char* kClearedVariables[] = {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER",
                                             "PULSE_RUNTIME_PATH"};

// Polls condition until it holds or timeoutMs passed. It processes no events:
// the session may be waited on from inside a test's handling of a dialog.
template <typename Condition>
bool PollUntil(Condition condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollIntervalMs);
    }
    return true;
}

// True when something listens on the Unix socket at path.
bool SocketAccepts(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.size() >= static_cast<int>(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

// Ends the process group led by process: SIGTERM, then SIGKILL when it does
// not finish within the bound.
void EndProcessGroup(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t pid = static_cast<pid_t>(process.processId());
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::kill(-pid, SIGCONT);  // a frozen publisher takes its SIGTERM once it goes on
    }
    if (!process.waitForFinished(kExitTimeoutMs)) {
        if (pid > 0)
            ::kill(-pid, SIGKILL);
        process.waitForFinished(kExitTimeoutMs);
    }
}

// Whether the process ended (QProcess learns of it only when asked, as no event
// loop runs while the session waits).
bool Exited(QProcess& process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(0);
}

QString Tail(const QString& path, int maxBytes = 4000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > maxBytes)
        file.seek(file.size() - maxBytes);
    return QString::fromUtf8(file.readAll());
}

// Its own process group, so that ending it ends whatever it started, and
// killed with the test process, so that nothing outlives a crashed test.
void Confine(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
}

// Runs a short-lived tool in directory (where a core dump of it stays) and
// returns its output; false when it failed or did not finish within the bound.
bool RunTool(const QString& directory, const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess tool;
    Confine(tool);
    tool.setWorkingDirectory(directory);
    tool.setProgram(program);
    tool.setArguments(arguments);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        EndProcessGroup(tool);
        return false;
    }
    *output = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A device as GStreamer's device monitor lists it in a process of its own.
struct SeenDevice {
    QString factory;
    QString nodeName;
    bool hasCaps = false;
};

// Probes in a process of its own (see "list" in PublishNode.cpp): probing the
// pipewire provider here again while the test holds a pipewiresrc open would
// hang, and a node that changes as a probe ends can crash the prober.
bool ProbeElsewhere(const QString& directory, std::vector<SeenDevice>* seen)
{
    QByteArray output;
    if (!RunTool(directory, QStringLiteral(KX_PUBLISH_NODE), {QStringLiteral("list")}, &output))
        return false;
    seen->clear();
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 4)
            seen->push_back({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]), fields[2] == "1"});
    }
    return true;
}

// Whether seen holds the node through the factory (any factory when empty)
// with its caps known, i.e. with its ports set up.
bool Holds(const std::vector<SeenDevice>& seen, const QString& nodeName, const QString& factory)
{
    return std::any_of(seen.begin(), seen.end(), [&](const SeenDevice& d) {
        return d.nodeName == nodeName && (factory.isEmpty() || (d.factory == factory && d.hasCaps));
    });
}

}  // namespace

std::vector<ListedDevice> ListDevices(const char* deviceClass)
{
    gst::DeviceMonitor monitor(gst_device_monitor_new(), gst::Adopt);
    if (deviceClass) {
        gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr);
    } else {
        gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
        gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    }
    gst::ObjectList list(gst_device_monitor_get_devices(monitor.get()));
    std::vector<ListedDevice> devices;
    for (GList* item = list.get(); item; item = item->next) {
        ListedDevice d;
        d.device = gst::Device(GST_DEVICE(item->data), gst::AddRef);
        gst::String name(gst_device_get_display_name(d.device.get()));
        d.displayName = QString::fromUtf8(name.get());
        gst::Element element(gst_device_create_element(d.device.get(), nullptr), gst::Adopt);
        if (GstElementFactory* factory = element ? gst_element_get_factory(element.get()) : nullptr)
            d.factory = QString::fromUtf8(GST_OBJECT_NAME(factory));
        gst::Structure properties(gst_device_get_properties(d.device.get()));
        if (const char* node = properties ? gst_structure_get_string(properties.get(), "node.name") : nullptr)
            d.nodeName = QString::fromUtf8(node);
        devices.push_back(std::move(d));
    }
    return devices;
}

PipeWireSession::PipeWireSession() : PipeWireSession(Options()) {}

PipeWireSession::PipeWireSession(Options options) : options_(options)
{
    // Socket paths must stay below 108 bytes ("<dir>/pulse/native").
    const QString parent = QDir::tempPath().size() <= 64 ? QDir::tempPath() : QStringLiteral("/tmp");
    dir_ = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/kestrova-pw-XXXXXX"));
    if (!dir_->isValid()) {
        Fail(QStringLiteral("cannot make a runtime directory: %1").arg(dir_->errorString()));
        return;
    }
    QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray runtimeDir = QFile::encodeName(dir_->path());
    SetEnvironment("XDG_RUNTIME_DIR", &runtimeDir);
    for (const char* name : kClearedVariables)
        SetEnvironment(name, nullptr);

    if (!options_.daemons) {
        started_ = true;
        return;
    }

    QDir(dir_->path()).mkpath(QStringLiteral("config"));
    QDir(dir_->path()).mkpath(QStringLiteral("state"));
    // Each step waits for what the next one needs: every daemon the session
    // bus, wireplumber and pipewire-pulse pipewire's socket.
    const QString bus = dir_->filePath(QStringLiteral("bus"));
    const bool up =
        StartDaemon(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=unix:path=") + bus})
        && WaitForDaemons([&](QString* waitingFor) {
               *waitingFor = QStringLiteral("the session bus");
               return SocketAccepts(bus);
           })
        && StartDeviceStack();
    started_ = up;
}

bool PipeWireSession::StartDeviceStack()
{
    const bool pulseRuns = std::any_of(daemons_.begin(), daemons_.end(), [](const auto& p) {
        return QFileInfo(p->program()).fileName() == QLatin1String("pipewire-pulse") && !Exited(*p);
    });
    return StartDaemon(QStringLiteral("pipewire"))
        && WaitForDaemons([&](QString* waitingFor) {
               *waitingFor = QStringLiteral("pipewire's socket");
               return SocketAccepts(dir_->filePath(QStringLiteral("pipewire-0")));
           })
        && StartDaemon(QStringLiteral("wireplumber"))
        && (!options_.pulse || pulseRuns || StartDaemon(QStringLiteral("pipewire-pulse")))
        && WaitForDaemons([&](QString* waitingFor) { return DaemonsAnswer(waitingFor); });
}

bool PipeWireSession::KillDaemon()
{
    const auto isDaemon = [](const std::unique_ptr<QProcess>& p, const char* name) {
        return QFileInfo(p->program()).fileName() == QLatin1String(name);
    };
    auto pipewire = std::find_if(daemons_.begin(), daemons_.end(),
                                 [&](const auto& p) { return isDaemon(p, "pipewire"); });
    if (pipewire == daemons_.end() || Exited(**pipewire))
        return Fail(QStringLiteral("the PipeWire daemon does not run"));
    ::kill(static_cast<pid_t>((*pipewire)->processId()), SIGKILL);
    // wireplumber ends with it (its service is bound to the daemon's), and so
    // do the publishers, as a device's node goes with its daemon;
    // pipewire-pulse stays, as its service does, and serves its clients
    // through the daemon that runs next.
    std::vector<QProcess*> clients;
    for (const auto& p : daemons_)
        if (isDaemon(p, "pipewire") || isDaemon(p, "wireplumber"))
            clients.push_back(p.get());
    for (const auto& [id, p] : publishers_)
        clients.push_back(p.get());
    const bool ended = PollUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](QProcess* p) { return Exited(*p); });
    }, kExitTimeoutMs);
    QStringList lasting;
    for (QProcess* p : clients)
        if (!Exited(*p))
            lasting << QFileInfo(p->program()).fileName() + QLatin1Char(' ') + p->arguments().join(QLatin1Char(' '));
    for (QProcess* p : clients)
        EndProcessGroup(*p);
    daemons_.erase(std::remove_if(daemons_.begin(), daemons_.end(),
                                  [&](const auto& p) { return isDaemon(p, "pipewire") || isDaemon(p, "wireplumber"); }),
                   daemons_.end());
    publishers_.clear();
    if (!ended)
        return Fail(QStringLiteral("the PipeWire daemon's clients did not end with it: %1")
                        .arg(lasting.join(QStringLiteral(", "))));
    return true;
}

bool PipeWireSession::RestartDaemons()
{
    if (!started_)
        return Fail(QStringLiteral("no PipeWire session to restart"));
    return StartDeviceStack();
}

bool PipeWireSession::KillSoundServer()
{
    const auto pulse = std::find_if(daemons_.begin(), daemons_.end(), [](const auto& p) {
        return QFileInfo(p->program()).fileName() == QLatin1String("pipewire-pulse");
    });
    if (pulse == daemons_.end() || Exited(**pulse))
        return Fail(QStringLiteral("pipewire-pulse does not run"));
    ::kill(static_cast<pid_t>((*pulse)->processId()), SIGKILL);
    const bool ended = PollUntil([&] { return Exited(**pulse); }, kExitTimeoutMs);
    EndProcessGroup(**pulse);
    daemons_.erase(pulse);
    return ended || Fail(QStringLiteral("pipewire-pulse did not end"));
}

bool PipeWireSession::StartSoundServer()
{
    if (!started_ || !options_.pulse)
        return Fail(QStringLiteral("no session with pipewire-pulse"));
    return StartDaemon(QStringLiteral("pipewire-pulse"))
        && WaitForDaemons([&](QString* waitingFor) { return DaemonsAnswer(waitingFor); });
}

bool PipeWireSession::Pull(const Node& node)
{
    const auto it = publishers_.find(node.id);
    if (it == publishers_.end() || Exited(*it->second))
        return Fail(QStringLiteral("%1 is not published in this session").arg(node.description));
    const pid_t pid = static_cast<pid_t>(it->second->processId());
    ::kill(-pid, SIGKILL);
    const bool ended = PollUntil([&] { return Exited(*it->second); }, kExitTimeoutMs);
    publishers_.erase(it);
    return ended || Fail(QStringLiteral("the publisher of %1 did not end").arg(node.description));
}

bool PipeWireSession::Replug(const Node& node)
{
    if (const auto it = publishers_.find(node.id); it != publishers_.end()) {
        EndProcessGroup(*it->second);
        publishers_.erase(it);
    }
    return bool(Publish(node.camera, node.description, node.caps, Stall{}, node));
}

PipeWireSession::~PipeWireSession()
{
    for (auto& [id, process] : publishers_)
        EndProcessGroup(*process);
    publishers_.clear();
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it)
        EndProcessGroup(**it);
    daemons_.clear();
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
    dir_.reset();  // removes the directory with everything the daemons left there
}

QString PipeWireSession::RuntimeDir() const
{
    return dir_ ? dir_->path() : QString();
}

PipeWireSession::Node PipeWireSession::AddCamera(const QString& description, const QString& caps)
{
    return Publish(true, description, caps, Stall{}, Node());
}

PipeWireSession::Node PipeWireSession::AddCamera(const QString& description, const QString& caps, Stall stall)
{
    return Publish(true, description, caps, stall, Node());
}

PipeWireSession::Node PipeWireSession::AddMicrophone(const QString& description, const QString& caps)
{
    return Publish(false, description, caps, Stall{}, Node());
}

PipeWireSession::Node PipeWireSession::Publish(bool camera, const QString& description, const QString& caps,
                                               Stall stall, Node node)
{
    if (!started_ || !options_.daemons) {
        Fail(QStringLiteral("no PipeWire session to publish %1 in").arg(description));
        return {};
    }
    const QString kind = camera ? QStringLiteral("camera") : QStringLiteral("microphone");
    if (!node) {
        node.id = nextNodeId_++;
        node.nodeName = QStringLiteral("kestrova_%1_%2").arg(kind).arg(node.id);
        node.description = description;
        node.camera = camera;
        node.caps = caps;
    }

    const QString log = QStringLiteral("publisher-%1-%2").arg(node.id).arg(++publications_);
    QStringList arguments{kind, node.nodeName, description, caps};
    if (stall.whenLinked)
        arguments << QString::number(stall.resumeAfterMs);
    auto started = StartProcess(QStringLiteral(KX_PUBLISH_NODE), arguments, log);
    if (!started)
        return {};
    QProcess* process = started.get();
    publishers_[node.id] = std::move(started);

    const bool viaPulse = !camera && options_.pulse;
    const bool listed = PollUntil([&] {
        if (Exited(*process))
            return true;
        std::vector<SeenDevice> seen;
        return ProbeElsewhere(dir_->path(), &seen) && Holds(seen, node.nodeName, QStringLiteral("pipewiresrc"))
               && (!viaPulse || Holds(seen, node.nodeName, QStringLiteral("pulsesrc")));
    }, kDeviceTimeoutMs);
    const QString logPath = dir_->filePath(log + QStringLiteral(".log"));
    if (Exited(*process)) {
        Fail(QStringLiteral("the publisher of %1 exited (code %2)\n%3")
                 .arg(description)
                 .arg(process->exitCode())
                 .arg(Tail(logPath)));
        publishers_.erase(node.id);
        return {};
    }
    if (!listed) {
        Fail(QStringLiteral("the device monitor does not list %1\n%2").arg(description, Tail(logPath)));
        EndProcessGroup(*process);
        publishers_.erase(node.id);
        return {};
    }
    return node;
}

bool PipeWireSession::Signal(const Node& node, int signal, bool group)
{
    const auto it = publishers_.find(node.id);
    if (it == publishers_.end() || Exited(*it->second))
        return Fail(QStringLiteral("%1 is not published in this session").arg(node.description));
    const pid_t pid = static_cast<pid_t>(it->second->processId());
    if (pid <= 0 || ::kill(group ? -pid : pid, signal) != 0)
        return Fail(QStringLiteral("cannot signal the publisher of %1: %2").arg(node.description, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

bool PipeWireSession::Frozen(const Node& node) const
{
    const auto it = publishers_.find(node.id);
    if (it == publishers_.end())
        return false;
    // The process state, the third field of /proc/PID/stat: T when stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(it->second->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line[end + 2] == 'T';
}

bool PipeWireSession::Freeze(const Node& node)
{
    return Signal(node, SIGSTOP);
}

bool PipeWireSession::Thaw(const Node& node)
{
    return Signal(node, SIGCONT);
}

bool PipeWireSession::Mute(const Node& node, bool mute)
{
    return Signal(node, mute ? SIGUSR1 : SIGUSR2, false);
}

bool PipeWireSession::Remove(const Node& node)
{
    const auto it = publishers_.find(node.id);
    if (it == publishers_.end())
        return Fail(QStringLiteral("%1 is not published in this session").arg(node.description));
    EndProcessGroup(*it->second);
    publishers_.erase(it);
    const bool gone = PollUntil([&] {
        std::vector<SeenDevice> seen;
        return ProbeElsewhere(dir_->path(), &seen) && !Holds(seen, node.nodeName, QString());
    }, kDeviceTimeoutMs);
    if (!gone)
        return Fail(QStringLiteral("the device monitor still lists %1").arg(node.description));
    return true;
}

bool PipeWireSession::StartDaemon(const QString& program, const QStringList& arguments)
{
    auto process = StartProcess(program, arguments, program);
    if (!process)
        return false;
    daemons_.push_back(std::move(process));
    return true;
}

std::unique_ptr<QProcess> PipeWireSession::StartProcess(const QString& program, const QStringList& arguments,
                                                        const QString& logName)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // XDG_RUNTIME_DIR already ours
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir_->filePath(QStringLiteral("bus")));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(dir_->path());
    process->setProgram(program);
    process->setArguments(arguments);
    const QString log = dir_->filePath(logName + QStringLiteral(".log"));
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(log);
    process->setStandardInputFile(QProcess::nullDevice());
    Confine(*process);
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        Fail(QStringLiteral("cannot start %1: %2").arg(program, process->errorString()));
        return nullptr;
    }
    return process;
}

bool PipeWireSession::WaitForDaemons(const std::function<bool(QString*)>& answer)
{
    QString waitingFor;
    const auto exited = [this] {
        for (const auto& p : daemons_) {
            if (Exited(*p))
                return QFileInfo(p->program()).fileName();
        }
        return QString();
    };
    const bool reached = PollUntil([&] { return !exited().isEmpty() || answer(&waitingFor); }, kStartTimeoutMs);
    if (const QString name = exited(); !name.isEmpty())
        return Fail(QStringLiteral("%1 exited while the session started\n%2").arg(name, DaemonLogs()));
    if (!reached)
        return Fail(QStringLiteral("timed out waiting for %1\n%2").arg(waitingFor, DaemonLogs()));
    return true;
}

// True when pulse's socket accepts (if it runs) and wireplumber has published
// its "default" metadata, i.e. its policy is loaded and it links streams.
bool PipeWireSession::DaemonsAnswer(QString* waitingFor)
{
    if (options_.pulse && !SocketAccepts(dir_->filePath(QStringLiteral("pulse/native")))) {
        *waitingFor = QStringLiteral("pipewire-pulse's socket");
        return false;
    }
    *waitingFor = QStringLiteral("wireplumber's \"default\" metadata");
    // pw-cli rather than pw-dump: pw-dump 0.3.65 does not show the "default"
    // metadata while it holds no entries (a session without pipewire-pulse).
    QByteArray output;
    return RunTool(dir_->path(), QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Metadata")}, &output)
           && output.contains("metadata.name = \"default\"");
}

QString PipeWireSession::DaemonLogs() const
{
    QString logs;
    for (const auto& p : daemons_) {
        const QString name = QFileInfo(p->program()).fileName();
        logs += QStringLiteral("--- %1 (%2)\n%3\n")
                    .arg(name, Exited(*p) ? QStringLiteral("exited") : QStringLiteral("running"),
                         Tail(dir_->filePath(name + QStringLiteral(".log"))));
    }
    return logs;
}

void PipeWireSession::SetEnvironment(const char* name, const QByteArray* value)
{
    SavedVariable saved;
    saved.name = name;
    saved.wasSet = qEnvironmentVariableIsSet(name);
    saved.value = qgetenv(name);
    savedEnvironment_.push_back(saved);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

bool PipeWireSession::Fail(const QString& error)
{
    error_ = error;
    return false;
}
