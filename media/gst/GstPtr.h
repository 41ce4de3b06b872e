// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ownership of GStreamer and GLib objects. Every raw pointer that a gst_* or
// g_* call hands out is wrapped where it is received, saying at the call site
// whether the handle takes over the reference the call returned (Adopt) or
// adds one of its own (AddRef). Floating references are sunk on adoption.

#include <gst/gst.h>
#include <memory>
#include <utility>

namespace gst {

enum class Ownership { Adopt, AddRef };
inline constexpr Ownership Adopt = Ownership::Adopt;
inline constexpr Ownership AddRef = Ownership::AddRef;

// Handle for GstObject subclasses (elements, pads, buses, devices, ...).
template <typename T>
class Object {
public:
    Object() = default;
    Object(T* p, Ownership own) : p_(p)
    {
        if (!p_)
            return;
        if (own == AddRef)
            gst_object_ref(GST_OBJECT_CAST(p_));
        else if (g_object_is_floating(p_))
            gst_object_ref_sink(GST_OBJECT_CAST(p_));
    }
    Object(const Object& o) : Object(o.p_, AddRef) {}
    Object(Object&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Object& operator=(Object o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Object() { reset(); }

    void reset() { if (auto* p = std::exchange(p_, nullptr)) gst_object_unref(GST_OBJECT_CAST(p)); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to a call that takes it over (transfer full).
    T* release() { return std::exchange(p_, nullptr); }
    friend bool operator==(const Object& a, const Object& b) { return a.p_ == b.p_; }
    friend bool operator!=(const Object& a, const Object& b) { return a.p_ != b.p_; }

private:
    T* p_ = nullptr;
};

using Element = Object<GstElement>;
using Pad = Object<GstPad>;
using Bus = Object<GstBus>;
using Bin = Object<GstBin>;
using Pipeline = Object<GstPipeline>;
using Device = Object<GstDevice>;
using DeviceMonitor = Object<GstDeviceMonitor>;
using Clock = Object<GstClock>;
using ElementFactory = Object<GstElementFactory>;
using PluginFeature = Object<GstPluginFeature>;

// Handle for GstMiniObject kinds (caps, buffers, samples, messages, events).
template <typename T>
class Mini {
public:
    Mini() = default;
    Mini(T* p, Ownership own) : p_(p)
    {
        if (p_ && own == AddRef)
            gst_mini_object_ref(GST_MINI_OBJECT_CAST(p_));
    }
    Mini(const Mini& o) : Mini(o.p_, AddRef) {}
    Mini(Mini&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Mini& operator=(Mini o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Mini() { reset(); }

    void reset() { if (auto* p = std::exchange(p_, nullptr)) gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

using Caps = Mini<GstCaps>;
using Buffer = Mini<GstBuffer>;
using Sample = Mini<GstSample>;
using Message = Mini<GstMessage>;
using Event = Mini<GstEvent>;
using Query = Mini<GstQuery>;
using TagList = Mini<GstTagList>;

struct GErrorFree { void operator()(GError* e) const { g_error_free(e); } };
struct GFree { void operator()(void* p) const { g_free(p); } };
struct StructureFree { void operator()(GstStructure* s) const { gst_structure_free(s); } };
struct IteratorFree { void operator()(GstIterator* it) const { gst_iterator_free(it); } };
struct ListFree {
    void operator()(GList* l) const { g_list_free_full(l, gst_object_unref); }
};

using Error = std::unique_ptr<GError, GErrorFree>;
using String = std::unique_ptr<gchar, GFree>;
using Structure = std::unique_ptr<GstStructure, StructureFree>;
using Iterator = std::unique_ptr<GstIterator, IteratorFree>;
using ObjectList = std::unique_ptr<GList, ListFree>;  // a GList of GstObject references

// Makes an element of the named factory; empty when the factory is missing.
inline Element Make(const char* factory, const char* name = nullptr)
{
    return Element(gst_element_factory_make(factory, name), Adopt);
}

// True when the registry knows the factory.
inline bool HasFactory(const char* factory)
{
    return ElementFactory(gst_element_factory_find(factory), Adopt) ? true : false;
}

}  // namespace gst
