// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/Pin.h"
#include "base/Exceptions.h"
#include "media/formats/MediaTypeCaps.h"

IPin::IPin(IBaseFilter* owner, gst::Pad pad, PIN_DIRECTION direction, QString name, IAMStreamConfig* streamConfig)
    : owner_(owner), pad_(std::move(pad)), direction_(direction), name_(std::move(name)), streamConfig_(streamConfig) {}

bool IPin::IsConnected() const
{
    return gst_pad_is_linked(pad_.get());
}

std::vector<MediaFormat> IPin::EnumMediaTypes() const
{
    if (streamConfig_)
        return streamConfig_->GetStreamCaps();
    gst::Caps caps(gst_pad_query_caps(pad_.get(), nullptr), gst::Adopt);
    if (!caps)
        return {};
    return MediaFormatsFromCaps(caps.get());
}

IAMStreamConfig& AsStreamConfig(const IPin& pin)
{
    if (auto* config = pin.QueryStreamConfig())
        return *config;
    throw EIntfCastError();
}
