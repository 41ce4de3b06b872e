// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's components and how the program sets them up.
#include "capture/RecordingSession.h"
#include "media/writer/AsfWriter.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/render/SampleGrabber.h"
#include "media/render/VideoWindow.h"
#include "profile/RecordingEncoding.h"

void RecordingSession::CreateCaptureComponents()
{
    FilterGraph1 = std::make_unique<TFilterGraph>();
    FilterGraph1->SetMode(gmCapture);
    VideoFilter = std::make_unique<TFilter>(*FilterGraph1, QStringLiteral("VideoFilter"));
    AudioFilter = std::make_unique<TFilter>(*FilterGraph1, QStringLiteral("AudioFilter"));
    // Raises when the system has no frame grabber: the window cannot be made.
    SampleGrabber1 = std::make_unique<TSampleGrabber>(*FilterGraph1, QStringLiteral("SampleGrabber1"));

    ASFWriter1 = std::make_unique<TASFWriter>(*FilterGraph1, QStringLiteral("ASFWriter1"));
    ASFWriter1->SetEncoding(SystemProfileEncoding(wmp_V80_255VideoPDA));
    ASFWriter1->SetFileName(QStringLiteral("sample.wmv"));

    VideoWindow1 = new TVideoWindow(*FilterGraph1, QStringLiteral("VideoWindow1"), nullptr);
    VideoWindow1->KeepAspectRatio = true;
}
