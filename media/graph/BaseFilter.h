// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A filter: the element a component contributes to the graph (often a bin),
// with its pins in the filter's own order. Owned by its component through a
// shared pointer; the graph builder holds plain pointers only during a call.

#include "media/gst/GstPtr.h"
#include "media/graph/Pin.h"
#include <QString>
#include <memory>
#include <vector>

class IBaseFilter {
public:
    IBaseFilter(QString name, gst::Element element);
    virtual ~IBaseFilter() = default;
    IBaseFilter(const IBaseFilter&) = delete;
    IBaseFilter& operator=(const IBaseFilter&) = delete;

    const QString& Name() const { return name_; }
    GstElement* Element() const { return element_.get(); }
    const std::vector<std::unique_ptr<IPin>>& Pins() const { return pins_; }
    // The first pin of the given direction that is not connected, or nullptr.
    IPin* FreePin(PIN_DIRECTION direction, const char* mediaPrefix = nullptr) const;

    // Stops the element and breaks every link of its pins.
    void StopAndDisconnect();

protected:
    IPin* AddPin(gst::Pad pad, PIN_DIRECTION direction, const QString& name,
                 IAMStreamConfig* streamConfig = nullptr);

private:
    QString name_;
    gst::Element element_;
    std::vector<std::unique_ptr<IPin>> pins_;
};

// Whether the pad's current possible caps start with the media prefix
// ("video/", "audio/", "image/").
bool PadCarries(GstPad* pad, const char* mediaPrefix);
// Breaks the link of a pad, whichever side it is on.
void UnlinkPad(GstPad* pad);
