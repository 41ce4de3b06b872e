// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pin: one pad of a filter's element, seen from the program. Output pins of
// device filters carry a stream configuration (the format the device sends).

#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include "media/formats/MediaFormat.h"
#include <QString>
#include <vector>

enum PIN_DIRECTION { PINDIR_INPUT, PINDIR_OUTPUT };

// The format setting of a capture pin.
class IAMStreamConfig {
public:
    virtual ~IAMStreamConfig() = default;
    // Makes the device send exactly this format's caps. E_INVALIDARG for no
    // format; VFW_E_INVALIDMEDIATYPE when the device does not offer it.
    virtual HRESULT SetFormat(const MediaFormat& format) = 0;
    // The formats the device offers, as its pin lists them.
    virtual std::vector<MediaFormat> GetStreamCaps() const = 0;
};

class IBaseFilter;

class IPin {
public:
    IPin(IBaseFilter* owner, gst::Pad pad, PIN_DIRECTION direction, QString name,
         IAMStreamConfig* streamConfig = nullptr);

    IBaseFilter* Owner() const { return owner_; }
    GstPad* Pad() const { return pad_.get(); }
    PIN_DIRECTION Direction() const { return direction_; }
    const QString& Name() const { return name_; }
    bool IsConnected() const;
    // What the pin offers now: its stream configuration's formats, or else
    // the formats a caps query on its pad lists.
    std::vector<MediaFormat> EnumMediaTypes() const;
    // Non-strict query: the pin's stream configuration, or nullptr.
    IAMStreamConfig* QueryStreamConfig() const { return streamConfig_; }

private:
    IBaseFilter* owner_;
    gst::Pad pad_;
    PIN_DIRECTION direction_;
    QString name_;
    IAMStreamConfig* streamConfig_;
};

// Strict query: the pin's stream configuration, or EIntfCastError.
IAMStreamConfig& AsStreamConfig(const IPin& pin);
