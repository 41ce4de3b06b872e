// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pin: one pad of a filter's element, seen from the program. Output pins of
// device filters carry a stream configuration (the format the device sends).

#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include "media/formats/MediaType.h"
#include <QString>
#include <vector>

enum PIN_DIRECTION { PINDIR_INPUT, PINDIR_OUTPUT };

// The format setting of a capture pin.
class IAMStreamConfig {
public:
    virtual ~IAMStreamConfig() = default;
    // Makes the device send this format. Fails when the type carries no usable
    // format or the device does not offer it.
    virtual HRESULT SetFormat(const AM_MEDIA_TYPE& mt) = 0;
    // The formats the device offers, as its pin lists them.
    virtual std::vector<AM_MEDIA_TYPE> GetStreamCaps() const = 0;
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
    // What the pin offers now, as media types: its stream configuration's
    // formats, or else a caps query on its pad.
    std::vector<AM_MEDIA_TYPE> EnumMediaTypes() const;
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
