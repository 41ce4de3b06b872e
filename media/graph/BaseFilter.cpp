// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/BaseFilter.h"
#include <cstring>

IBaseFilter::IBaseFilter(QString name, gst::Element element)
    : name_(std::move(name)), element_(std::move(element)) {}

IPin* IBaseFilter::AddPin(gst::Pad pad, PIN_DIRECTION direction, const QString& name, IAMStreamConfig* streamConfig)
{
    pins_.push_back(std::make_unique<IPin>(this, std::move(pad), direction, name, streamConfig));
    return pins_.back().get();
}

IPin* IBaseFilter::FreePin(PIN_DIRECTION direction, const char* mediaPrefix) const
{
    for (const auto& pin : pins_) {
        if (pin->Direction() != direction || pin->IsConnected())
            continue;
        if (!mediaPrefix || PadCarries(pin->Pad(), mediaPrefix))
            return pin.get();
    }
    return nullptr;
}

void IBaseFilter::StopAndDisconnect()
{
    gst_element_set_state(element_.get(), GST_STATE_NULL);
    for (const auto& pin : pins_)
        UnlinkPad(pin->Pad());
}

bool PadCarries(GstPad* pad, const char* mediaPrefix)
{
    gst::Caps caps(gst_pad_query_caps(pad, nullptr), gst::Adopt);
    if (!caps || gst_caps_is_any(caps.get()))
        return true;
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        const char* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), i));
        if (std::strncmp(name, mediaPrefix, std::strlen(mediaPrefix)) == 0)
            return true;
    }
    return false;
}

void UnlinkPad(GstPad* pad)
{
    gst::Pad peer(gst_pad_get_peer(pad), gst::Adopt);
    if (!peer)
        return;
    if (GST_PAD_IS_SRC(pad))
        gst_pad_unlink(pad, peer.get());
    else
        gst_pad_unlink(peer.get(), pad);
}
