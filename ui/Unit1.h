// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: preview area above, control panel below (start and stop
// buttons, quality slider, status log). The recording itself is its
// session's (capture/RecordingSession.h); the window asks it and shows what
// it says.

#include "forms/ListBox.h"
#include "forms/SaveDialog.h"
#include "media/writer/AsfEncoding.h"
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class RecordingSession;
struct RecordingResult;

class TF_Main : public QWidget {
    Q_OBJECT
public:
    // Creates the window with its recording session (the frame grabber's
    // check may raise EAssertionFailed), then runs FormCreate.
    explicit TF_Main(QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TF_Main() override;

    // Controls, in creation order.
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
    std::unique_ptr<TSaveDialog> SaveDialog1;

    // The recording: the device lists, start and stop.
    RecordingSession& Session() const { return *session_; }

    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Button1Click(QObject* Sender);

    // The selection dialogs' format lists.
    void GetVideoMediaTypes(int Selected, TStrings& stl);
    void GetAudioMediaTypes(int Selected, TStrings& stl);
    // The same, for a dialog to hold.
    std::function<void(int, TStrings&)> VideoFormats();
    std::function<void(int, TStrings&)> AudioFormats();

    // Recording start and stop. The stop returns at once; the status log
    // says "録画停止" when the file is finished.
    void B_StartClick(QObject* Sender);
    void B_StopClick(QObject* Sender);

    // The file's encoding for frames of w x h at the slider's position: the
    // profile made from the system profile, or that profile as it stands
    // when the edited one is refused.
    AsfEncoding SetWMVProfile(int w, int h) const;

    // Finishes a recording in progress, or a stop under way, and releases the
    // graph, without a word in the status log (the window is going away).
    void FinishRecording();

    // The status log's lines.
    QStringList StatusLines() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void CreateSaveDialog();
    void LayoutControls();
    void SetControlState(bool startEnabled, bool stopEnabled, bool sliderEnabled);
    void AddStatus(const QString& line);
    void OnStopBegun();
    void OnFinished(const RecordingResult& result);

    std::unique_ptr<RecordingSession> session_;
};

extern TF_Main* F_Main;
