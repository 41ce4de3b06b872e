// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the status log says about a recording that goes wrong: one table from
// what failed, and how, to the user's words.

#include "asffile/AsfRepair.h"
#include "base/FileLock.h"
#include "media/graph/MediaError.h"
#include <QString>
#include <cstdint>

// The part a failing component plays in the recording.
enum class FailingPart { Camera, Microphone, File, Other };

// The line for a failure the running graph reported. `name` is the device's
// name for a camera or microphone, and the file's path for the file.
QString FailureText(const MediaFailure& failure, FailingPart part, const QString& name);
// The preview cannot be shown; the recording goes on.
QString PreviewFailureText(HRESULT code);
// The file was stopped without its end: the next start repairs it.
QString IncompleteFileText(const QString& path);
// A recording an earlier run left unfinished was repaired, or could not be
// (`why`: one of the two reasons below).
QString RepairedText(const QString& path, double seconds);
QString NotRepairedText(const QString& path, const QString& why);
// Why the file a note names could not be opened, or could not be repaired.
QString UnopenedFileReason(FileLock::Refusal why);
QString RepairFailureReason(AsfRepairFailure failure);
// A recording is losing camera frames: `lost` so far.
QString FramesLostText(std::uint64_t lost);
// A device sends nothing (it hangs, or never started); the recording goes
// on with the other stream. `part` is Camera or Microphone.
QString DeviceSilentText(FailingPart part, const QString& device);
// The device sends again.
QString DeviceBackText(FailingPart part, const QString& device);
// The device went away (a cable pulled, its node gone, its service ended);
// the recording goes on, and the device is recorded again when it is
// connected again. `part` is Camera or Microphone.
QString DeviceDisconnectedText(FailingPart part, const QString& device);
// The device came back, and is recorded again.
QString DeviceReconnectedText(FailingPart part, const QString& device);
// The device came back but no longer offers the format chosen for the
// recording; the recording goes on without it.
QString DeviceBackWithoutFormatText(FailingPart part, const QString& device);
// The microphone sends sound, but it has stayed silent (muted, or the wrong
// input); the recording goes on. And when sound comes in again.
QString MicrophoneSilentText(const QString& device);
QString MicrophoneSoundBackText(const QString& device);
// The recording's file was renamed or moved: the take goes on in it, at `to`.
QString FileMovedText(const QString& from, const QString& to);
// The recording's file lost its name (deleted, or its folder removed): the
// take, from its start, goes on into `to`.
QString FileLostText(const QString& lost, bool folderGone, const QString& to);
// No new file could be made for the take of a file that lost its name.
QString FileNotSavedText(const QString& lost, int errnum);
// After the stop: the recording's length, its frames and the frames it lost,
// and how long the picture and the sound were missing (said only when they
// were); and the file that holds it, when that is not the one chosen.
QString RecordingSummaryText(double seconds, std::uint64_t frames, std::uint64_t lost, double pictureGap = 0,
                             double soundGap = 0, const QString& elsewhere = QString());
