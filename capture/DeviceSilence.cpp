// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/DeviceSilence.h"
#include "base/LogCategories.h"
#include <algorithm>

void DeviceSilence::Begin(const QString& device)
{
    device_ = device;
    silencesSaid_ = 0;
    resumesSaid_ = 0;
}

QStringList DeviceSilence::Check(const KeepAlive::Figures& figures)
{
    const char* what = part_ == FailingPart::Camera ? "camera" : "microphone";
    QStringList lines;
    if (figures.silences > silencesSaid_) {
        silencesSaid_ = figures.silences;
        qCInfo(lcRecording).noquote() << QStringLiteral("%1 \"%2\" sends nothing%3: filled in, the recording goes on")
                                             .arg(QLatin1String(what), device_,
                                                  figures.started ? QString() : QStringLiteral(" since the start"));
        lines << DeviceSilentText(part_, device_);
    }
    if (figures.resumes > resumesSaid_) {
        resumesSaid_ = figures.resumes;
        qCInfo(lcRecording).noquote() << QStringLiteral("%1 \"%2\" sends again").arg(QLatin1String(what), device_);
        lines << DeviceBackText(part_, device_);
    }
    return lines;
}

void DeviceSilence::Absorb(const KeepAlive::Figures& figures)
{
    silencesSaid_ = std::max(silencesSaid_, figures.silences);
    resumesSaid_ = std::max(resumesSaid_, figures.resumes);
}
