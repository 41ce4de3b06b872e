#pragma once
// The main window: preview area above, control panel below (start and stop
// buttons, quality slider, status log), and the capture components.

#include "forms/ListBox.h"
#include "forms/SaveDialog.h"
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TFilterGraph;
class TFilter;
class TSampleGrabber;
class TASFWriter;
class TVideoWindow;
class TSysDevEnum;
class TEnumMediaType;
class TXMLDocument;

class TF_Main : public QWidget {
    Q_OBJECT
public:
    // Creates the window with its components (the frame grabber's check may
    // raise EAssertionFailed), then runs FormCreate.
    explicit TF_Main(QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TF_Main() override;

    // Components, in creation order.
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* B_Start = nullptr;
    QPushButton* B_Stop = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QSlider* TB_Comp = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* Button1 = nullptr;
    std::unique_ptr<TFilterGraph> FilterGraph1;
    std::unique_ptr<TFilter> VideoFilter;
    std::unique_ptr<TFilter> AudioFilter;
    std::unique_ptr<TSampleGrabber> SampleGrabber1;
    std::unique_ptr<TASFWriter> ASFWriter1;
    TVideoWindow* VideoWindow1 = nullptr;
    std::unique_ptr<TSaveDialog> SaveDialog1;
    std::unique_ptr<TXMLDocument> XMLDocument1;

    // Enumeration state.
    std::unique_ptr<TSysDevEnum> VideoDevices;
    std::unique_ptr<TEnumMediaType> VideoMediaTypes;
    std::unique_ptr<TSysDevEnum> AudioDevices;
    std::unique_ptr<TEnumMediaType> AudioMediaTypes;

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Button1Click(QObject* Sender);

    // Device and media-type enumeration.
    void GetVideoDevides(std::unique_ptr<TSysDevEnum>& vd);
    void GetAudioDevices(std::unique_ptr<TSysDevEnum>& ad);
    void GetVideoMediaTypes(int Selected, TStrings& stl);
    void GetAudioMediaTypes(int Selected, TStrings& stl);

    // Recording start and stop.
    void B_StartClick(QObject* Sender);
    void B_StopClick(QObject* Sender);
    // The three streams of a recording: camera preview through the grabber
    // into the video window, camera and sound into the writer.
    void RenderStreams();

    // Finishes a recording in progress and releases the graph, without a
    // word in the status log (the window is going away).
    void FinishRecording();

    // Repairs the recordings that an earlier run left unfinished (killed,
    // crashed) and says so in the status log.
    void RepairUnfinishedRecordings();

    // The writer's profile from the frame size and the quality slider.
    void SetWMVProfile(int w, int h);

    // The status log's lines.
    QStringList StatusLines() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void CreateCaptureComponents();
    void LayoutControls();
    void SetControlState(bool startEnabled, bool stopEnabled, bool sliderEnabled);
    void AddStatus(const QString& line);
    void OnGraphError(const QString& description, int code, const QString& component);
    // The file can take no more: the recording stops at once.
    void StopAfterWriteFailure();

    bool recording_ = false;
    QStringList failedComponents_;  // reported once each per recording
    bool writeFailed_ = false;      // the file took no more writes in this recording
};

extern TF_Main* F_Main;
