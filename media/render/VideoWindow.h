// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video window component: the preview surface. It is a widget (black,
// the picture scaled with its aspect ratio kept and letterboxed) and, while
// the graph is active, contributes the renderer filter that feeds it.
//
// vmVMR: the mixing renderer (FrameRenderer.h), whose frames the window
// paints itself, scaled by the renderer to the size they are painted at;
// a frame on its way while the window goes away is dropped.
// vmNormal: the standard renderer (WindowRenderer.h), an X11 video sink drawn
// into the widget's native window.
// If the mixing renderer cannot be made when the window is created, the mode
// becomes vmNormal.
//
// While a recording runs, its overlay (RecordingOverlay.h) is painted over
// the frame; only the mixing renderer's frames can carry it.

#include "media/render/FrameRenderer.h"
#include "media/render/RecordingOverlay.h"
#include "media/graph/GraphComponent.h"
#include <QImage>
#include <QWidget>
#include <memory>

enum TVideoMode { vmNormal, vmVMR };

class TVideoWindow : public QWidget, public TGraphComponent {
    Q_OBJECT
public:
    TVideoWindow(TFilterGraph& graph, QString name, QWidget* parent);

    TVideoMode Mode() const { return mode_; }
    bool KeepAspectRatio = true;

    // The frame shown now (null before the first one).
    QImage CurrentFrame() const { return frame_; }
    // How many frames have been shown since the graph was activated.
    int FramesShown() const { return framesShown_; }

    static bool MixingRendererAvailable();

    // The overlay painted over the picture (null: none). The window does not
    // own it; whoever sets it takes it away again before it goes.
    void SetOverlay(RecordingOverlay* overlay);
    RecordingOverlay* Overlay() const { return overlay_; }

signals:
    void FrameShown();
    // A frame was painted for the first time, `latencyNs` after its capture
    // (its timestamp; see FrameRenderer.h). Not for frames without one.
    void FramePainted(qint64 latencyNs);

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void GraphAboutToRun() override;
    void ReleaseFilter() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Present(const QImage& frame, qint64 capturedNs);

    TVideoMode mode_ = vmVMR;
    QImage frame_;
    qint64 frameCaptured_ = 0;  // the frame's capture time; 0 once painted, or unknown
    RecordingOverlay* overlay_ = nullptr;
    int framesShown_ = 0;
    std::shared_ptr<FrameDelivery> delivery_;  // the mixing renderer's way to Present
    QSize AreaInPixels() const;
};

// Where a picture of the given size goes in the area, aspect ratio kept.
QRect LetterboxRect(const QSize& picture, const QRect& area);
