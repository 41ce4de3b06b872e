// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/CaptureGraphBuilder.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/StreamHooks.h"
#include "media/formats/Guids.h"
#include "media/graph/MediaError.h"
#include <vector>

namespace {
bool CapsHave(GstPad* pad, const char* name)
{
    gst::Caps caps(gst_pad_query_caps(pad, nullptr), gst::Adopt);
    if (!caps || gst_caps_is_any(caps.get()))
        return false;
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i)
        if (gst_structure_has_name(gst_caps_get_structure(caps.get(), i), name))
            return true;
    return false;
}

bool PadsAgree(GstPad* src, GstPad* sink)
{
    gst::Caps up(gst_pad_query_caps(src, nullptr), gst::Adopt);
    gst::Caps down(gst_pad_query_caps(sink, nullptr), gst::Adopt);
    return up && down && gst_caps_can_intersect(up.get(), down.get());
}

gst::Pad StaticPad(GstElement* element, const char* name)
{
    return gst::Pad(gst_element_get_static_pad(element, name), gst::Adopt);
}

// Elements inserted by one RenderStream call, removed again if it fails.
class Insertion {
public:
    explicit Insertion(GstBin* graph) : graph_(graph) {}
    ~Insertion()
    {
        if (committed_)
            return;
        for (auto& [src, sink] : links_)
            gst_pad_unlink(src.get(), sink.get());
        for (auto& e : elements_) {
            gst_element_set_state(e.get(), GST_STATE_NULL);
            gst_bin_remove(graph_, e.get());
        }
    }
    void Add(const gst::Element& e) { elements_.push_back(e); }
    bool Link(GstPad* src, GstPad* sink)
    {
        if (gst_pad_link(src, sink) != GST_PAD_LINK_OK)
            return false;
        links_.emplace_back(gst::Pad(src, gst::AddRef), gst::Pad(sink, gst::AddRef));
        return true;
    }
    void Commit() { committed_ = true; }

private:
    GstBin* graph_;
    std::vector<gst::Element> elements_;
    std::vector<std::pair<gst::Pad, gst::Pad>> links_;
    bool committed_ = false;
};
}  // namespace

gst::Element CaptureGraphBuilder::Insert(const char* factory)
{
    gst::Element e = gst::Make(factory);
    if (e)
        gst_bin_add(GST_BIN(pipeline_.get()), e.get());
    return e;
}

CaptureGraphBuilder::Split* CaptureGraphBuilder::SplitterFor(IPin& sourcePin, bool video)
{
    auto it = splitters_.find(sourcePin.Pad());
    if (it != splitters_.end())
        return &it->second;
    if (sourcePin.IsConnected())
        return nullptr;
    Split split;
    gst::Pad upstream(sourcePin.Pad(), gst::AddRef);
    // A camera sending compressed pictures is decoded once, before the
    // split, behind a queue of its own.
    if (video && CapsHave(sourcePin.Pad(), "image/jpeg") && !CapsHave(sourcePin.Pad(), "video/x-raw")) {
        gst::Element queue = Insert("queue");
        gst::Element decoder = Insert("jpegdec");
        if (!queue || !decoder)
            return nullptr;
        if (hooks_)
            hooks_->CompressedFramesQueue(sourcePin.Pad(), queue.get());
        gst_pad_link(upstream.get(), StaticPad(queue.get(), "sink").get());
        gst_element_link(queue.get(), decoder.get());
        upstream = StaticPad(decoder.get(), "src");
        split.decoded = true;
    }
    split.tee = Insert("tee");
    if (!split.tee)
        return nullptr;
    g_object_set(split.tee.get(), "allow-not-linked", TRUE, nullptr);
    if (gst_pad_link(upstream.get(), StaticPad(split.tee.get(), "sink").get()) != GST_PAD_LINK_OK)
        return nullptr;
    // Told once the split stands: a failed one leaves nothing behind.
    if (hooks_)
        hooks_->SplitMade(sourcePin.Pad(), video);
    return &splitters_.emplace(sourcePin.Pad(), std::move(split)).first->second;
}

gst::Pad CaptureGraphBuilder::BranchPad(Split& split)
{
    gst::Pad branch(gst_element_request_pad_simple(split.tee.get(), "src_%u"), gst::Adopt);
    // A branch that falls behind (the preview) answers with QoS events, which
    // would make the decoder before the split skip frames for every branch,
    // the file's included. Each branch takes care of itself (the preview's
    // queue is leaky), so no QoS event passes the split.
    if (branch)
        gst_pad_add_probe(branch.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
                          [](GstPad*, GstPadProbeInfo* info, gpointer) {
                              return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_QOS
                                         ? GST_PAD_PROBE_DROP
                                         : GST_PAD_PROBE_OK;
                          },
                          nullptr, nullptr);
    return branch;
}

HRESULT CaptureGraphBuilder::RenderStream(const Guid* category, const Guid* type, IBaseFilter* source,
                                          IBaseFilter* intermediate, IBaseFilter* sink)
{
    if (!source || !sink || !pipeline_.get())
        return E_POINTER;
    const bool preview = category && *category == PIN_CATEGORY_PREVIEW;

    IPin* sourcePin = nullptr;
    for (const auto& pin : source->Pins())
        if (pin->Direction() == PINDIR_OUTPUT) {
            sourcePin = pin.get();
            break;
        }
    if (!sourcePin)
        return VFW_E_CANNOT_CONNECT;
    const bool video = PadCarries(sourcePin->Pad(), "video/") || PadCarries(sourcePin->Pad(), "image/");
    const bool audio = PadCarries(sourcePin->Pad(), "audio/");
    if (type && ((*type == MEDIATYPE_Video && !video) || (*type == MEDIATYPE_Audio && !audio)))
        return VFW_E_CANNOT_CONNECT;

    Split* split = SplitterFor(*sourcePin, video);
    gst::Pad branch = split ? BranchPad(*split) : gst::Pad();
    if (!branch)
        return VFW_E_CANNOT_CONNECT;

    GstBin* bin = GST_BIN(pipeline_.get());
    Insertion insertion(bin);
    auto releaseBranch = [&] {
        gst::Element tee(gst_pad_get_parent_element(branch.get()), gst::Adopt);
        gst_element_release_request_pad(tee.get(), branch.get());
    };

    gst::Element queue = Insert("queue");
    insertion.Add(queue);
    const StreamHooks::Branch told{sourcePin->Pad(), video, preview, split->decoded, branch.get(), queue.get()};
    if (hooks_)
        hooks_->BranchQueue(told);
    if (!insertion.Link(branch.get(), StaticPad(queue.get(), "sink").get())) {
        releaseBranch();
        return VFW_E_CANNOT_CONNECT;
    }
    gst::Pad upstream = StaticPad(queue.get(), "src");

    // Connects upstream to the pin, with converters when they share no format.
    auto connect = [&](IPin* pin) {
        if (!pin)
            return false;
        if (!PadsAgree(upstream.get(), pin->Pad())) {
            for (const char* factory : video ? std::vector<const char*>{"videoconvert", "videoscale"}
                                             : std::vector<const char*>{"audioconvert", "audioresample"}) {
                gst::Element converter = Insert(factory);
                if (!converter)
                    return false;
                insertion.Add(converter);
                if (!insertion.Link(upstream.get(), StaticPad(converter.get(), "sink").get()))
                    return false;
                upstream = StaticPad(converter.get(), "src");
            }
        }
        return insertion.Link(upstream.get(), pin->Pad());
    };

    const char* kind = video ? "video/" : "audio/";
    if (intermediate) {
        if (!connect(intermediate->FreePin(PINDIR_INPUT))) {
            releaseBranch();
            return VFW_E_CANNOT_CONNECT;
        }
        IPin* out = nullptr;
        for (const auto& pin : intermediate->Pins())
            if (pin->Direction() == PINDIR_OUTPUT && !pin->IsConnected())
                out = pin.get();
        if (!out) {
            releaseBranch();
            return VFW_E_CANNOT_CONNECT;
        }
        upstream = gst::Pad(out->Pad(), gst::AddRef);
    }
    if (!connect(sink->FreePin(PINDIR_INPUT, kind))) {
        releaseBranch();
        return VFW_E_CANNOT_CONNECT;
    }
    insertion.Commit();
    if (hooks_)
        hooks_->BranchLinked(told);
    return S_OK;
}
