// The main window's capture components and how the program sets them up.
#include "media/AsfWriter.h"
#include "media/DeviceFilter.h"
#include "media/FilterGraph.h"
#include "media/SampleGrabber.h"
#include "media/VideoWindow.h"
#include "ui/Unit1.h"
#include "xmldom/XMLDocument.h"

void TF_Main::CreateCaptureComponents()
{
    FilterGraph1 = std::make_unique<TFilterGraph>();
    FilterGraph1->SetMode(gmCapture);
    FilterGraph1->GraphEdit = false;
    FilterGraph1->LinearVolume = true;
    connect(FilterGraph1.get(), &TFilterGraph::GraphError, this,
            [this](const QString& description, HRESULT code, const QString& component) {
                OnGraphError(description, code, component);
            });

    VideoFilter = std::make_unique<TFilter>(*FilterGraph1, QStringLiteral("VideoFilter"));
    AudioFilter = std::make_unique<TFilter>(*FilterGraph1, QStringLiteral("AudioFilter"));
    // Raises when the system has no frame grabber: the window cannot be made.
    SampleGrabber1 = std::make_unique<TSampleGrabber>(*FilterGraph1, QStringLiteral("SampleGrabber1"));

    ASFWriter1 = std::make_unique<TASFWriter>(*FilterGraph1, QStringLiteral("ASFWriter1"));
    ASFWriter1->Profile = wmp_V80_255VideoPDA;
    ASFWriter1->SetFileName(QStringLiteral("sample.wmv"));
    ASFWriter1->Port = 0;
    ASFWriter1->MaxUsers = 0;
    ASFWriter1->AutoIndex = true;
    ASFWriter1->MultiPass = false;
    ASFWriter1->DontCompress = false;

    VideoWindow1 = new TVideoWindow(*FilterGraph1, QStringLiteral("VideoWindow1"), this);
    VideoWindow1->VMRMode = vmrWindowed;
    VideoWindow1->Streams = 4;
    VideoWindow1->ForceMixer = true;
    VideoWindow1->KeepAspectRatio = true;

    SaveDialog1 = std::make_unique<TSaveDialog>(this);
    SaveDialog1->Filter = QStringLiteral("wmv|*.wmv");
    SaveDialog1->DefaultExt = QStringLiteral("wmv");
    SaveDialog1->OverwritePrompt = true;
    SaveDialog1->HideReadOnly = true;
    SaveDialog1->EnableSizing = true;
    XMLDocument1 = std::make_unique<TXMLDocument>();
}
