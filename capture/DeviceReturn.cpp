// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DeviceReturn.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceFilter.h"
#include "media/devices/DeviceWatch.h"

#include <QTimer>
#include <utility>

namespace {
// How often a device that is away is looked for, besides the watch's
// reports of devices that come: a report can come before its node is ready
// to stream, and a source that would not start is tried again.
constexpr int kRetryMs = 1000;
}  // namespace

// The timer is only prepared here; Lose starts it when the device goes away.
DeviceReturn::DeviceReturn(FailingPart part, TFilter& filter, QObject* parent)
    : QObject(parent), part_(part), filter_(filter)
{
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, &DeviceReturn::TryReturn);
}

DeviceReturn::~DeviceReturn() = default;

// Ending first drops the connections and state of an earlier take, so signals are not connected
// twice. The return count is reset here and not in End, so it can still be read once a take is
// over.
void DeviceReturn::Begin()
{
    End();
    const MonikerPtr& moniker = filter_.BaseFilter.Moniker;
    if (!moniker)
        return;
    watch_ = moniker->Watch();
    identity_ = moniker->Identity();
    name_ = moniker->FriendlyName();
    returns_ = 0;
    state_ = State::Here;
    // Without a watch the state is Here, but Failed then answers false and no loss is ever
    // declared.
    if (!watch_)
        return;
    removed_ = connect(watch_.data(), &DeviceWatch::DeviceRemoved, this, &DeviceReturn::OnRemoved);
    added_ = connect(watch_.data(), &DeviceWatch::DeviceAdded, this, &DeviceReturn::OnAdded);
}

// A reattachment still under way is not cancelled here; its callback finds the state no longer
// Coming and does nothing.
void DeviceReturn::End()
{
    disconnect(removed_);
    disconnect(added_);
    retry_->stop();
    state_ = State::Idle;
    settling_ = false;
    gone_ = gst::Device();
    refused_ = gst::Device();
}

bool DeviceReturn::Away() const
{
    // Coming counts as away because the new source is not confirmed yet, so errors and silence
    // during the attempt are still put down to the absence.
    return state_ == State::Away || state_ == State::Coming;
}

void DeviceReturn::Look()
{
    if (state_ != State::Idle && watch_)
        watch_->CheckServices(false);
}

bool DeviceReturn::Quiet(const KeepAlive::Figures& figures)
{
    if (Away())
        return true;
    if (!settling_)
        return false;
    // The call that first sees the stream flowing still answers true and clears the flag. Silent,
    // silent, flowing gives true three times; a silence after that is reported as usual.
    settling_ = figures.silent;
    return true;
}

bool DeviceReturn::Failed()
{
    if (Away())
        return true;
    if (state_ != State::Here || !watch_)
        return false;
    // A daemon that has gone is found out now, and its devices reported
    // removed (OnRemoved).
    watch_->CheckServices(true);
    // The state is tested again because the check above may already have led through OnRemoved to
    // Lose, which must not run twice for one loss.
    if (state_ == State::Here && !watch_->Present(identity_))
        Lose();
    return Away();
}

void DeviceReturn::OnRemoved(GstDevice* device)
{
    if (state_ == State::Here && DeviceIdentity::Of(device) == identity_)
        Lose();
}

void DeviceReturn::OnAdded(GstDevice* device)
{
    if (state_ == State::Away && DeviceIdentity::Of(device) == identity_)
        TryReturn();
}

void DeviceReturn::Lose()
{
    // Set before the source is dropped, so an error raised while it is taken out makes Failed
    // answer true at once.
    state_ = State::Away;
    settling_ = false;
    refusalSaid_ = false;
    refused_ = gst::Device();
    // The watch may still hold the old report at this point. Remembering it keeps TryReturn from
    // taking that stale entry for a return; if it is already gone this is null and excludes
    // nothing.
    gone_ = watch_ ? watch_->Find(identity_) : gst::Device();
    qCInfo(lcRecording).noquote() << QStringLiteral("%1 \"%2\" went away (%3): filled in until it comes back")
                                         .arg(part_ == FailingPart::Camera ? QStringLiteral("camera")
                                                                           : QStringLiteral("microphone"),
                                              name_, identity_.Text());
    filter_.DropSource();
    emit Left();
    Say(DeviceDisconnectedText(part_, name_));
    retry_->start();
}

// Reached from both the timer and OnAdded; the state test lets only one attempt run at a time.
void DeviceReturn::TryReturn()
{
    if (state_ != State::Away || !watch_)
        return;
    const gst::Device device = watch_->Find(identity_);
    // The report it went away with, or one already found wanting, is not
    // tried (again).
    if (!device || device == gone_ || device == refused_)
        return;
    if (!filter_.OffersChosenFormat(device.get())) {
        refused_ = device;
        qCWarning(lcRecording).noquote() << QStringLiteral("\"%1\" came back without the format chosen for the recording")
                                                .arg(name_);
        // exchange returns the old value, so the user is told once per loss, while the log gets a
        // line for each refused report.
        if (!std::exchange(refusalSaid_, true))
            Say(DeviceBackWithoutFormatText(part_, name_));
        return;
    }
    // Set before Reattach so that a callback arriving before it returns is accepted, and so that
    // timer ticks during the attempt are ignored.
    state_ = State::Coming;
    const bool begun = filter_.Reattach(device, [this, device](bool attached) {
        if (state_ != State::Coming)
            return;
        if (!attached) {
            refused_ = device;
            // The timer was never stopped, so a different report of the device is still looked for
            // every second.
            state_ = State::Away;
            return;
        }
        state_ = State::Here;
        // Attached does not yet mean that data flows; until it does, Quiet keeps claiming the
        // silence.
        settling_ = true;
        ++returns_;
        retry_->stop();
        qCInfo(lcRecording).noquote() << QStringLiteral("\"%1\" is back and recorded again").arg(name_);
        Say(DeviceReconnectedText(part_, name_));
    });
    if (!begun) {
        refused_ = device;
        state_ = State::Away;
    }
}

void DeviceReturn::Say(const QString& line)
{
    emit Said(line);
}
