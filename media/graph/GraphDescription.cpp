// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/GraphDescription.h"
#include "media/gst/GstPtr.h"
#include <vector>

namespace {

// The children of a bin, or the pads of an element, in the order they came.
template <typename T>
std::vector<gst::Object<T>> Snapshot(GstObject* owner, GList* list)
{
    std::vector<gst::Object<T>> items;
    GST_OBJECT_LOCK(owner);
    for (GList* l = list; l; l = l->next)
        items.emplace(items.begin(), static_cast<T*>(l->data), gst::AddRef);
    GST_OBJECT_UNLOCK(owner);
    return items;
}

// "element:pad"; a ghost pad's inner side is named by the ghost pad.
QString PadName(GstPad* pad)
{
    gst::Object<GstObject> parent(gst_object_get_parent(GST_OBJECT(pad)), gst::Adopt);
    if (parent && GST_IS_GHOST_PAD(parent.get())) {
        gst::Object<GstObject> bin(gst_object_get_parent(parent.get()), gst::Adopt);
        return QStringLiteral("%1:%2 (inside)")
            .arg(QString::fromUtf8(bin ? GST_OBJECT_NAME(bin.get()) : "?"),
                 QString::fromUtf8(GST_OBJECT_NAME(parent.get())));
    }
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(parent ? GST_OBJECT_NAME(parent.get()) : "?"),
                                       QString::fromUtf8(GST_OBJECT_NAME(pad)));
}

void DescribeElement(GstElement* element, int depth, QString& out)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    GstElementFactory* factory = gst_element_get_factory(element);
    out += QStringLiteral("%1%2 (%3)\n")
               .arg(indent, QString::fromUtf8(GST_OBJECT_NAME(element)),
                    QString::fromUtf8(factory ? GST_OBJECT_NAME(factory) : G_OBJECT_TYPE_NAME(element)));
    for (const gst::Pad& pad : Snapshot<GstPad>(GST_OBJECT(element), element->srcpads)) {
        gst::Pad peer(gst_pad_get_peer(pad.get()), gst::Adopt);
        if (!peer)
            continue;
        gst::Caps caps(gst_pad_get_current_caps(pad.get()), gst::Adopt);
        gst::String text(caps ? gst_caps_to_string(caps.get()) : nullptr);
        out += QStringLiteral("%1  %2 -> %3  %4\n")
                   .arg(indent, QString::fromUtf8(GST_OBJECT_NAME(pad.get())), PadName(peer.get()),
                        text ? QString::fromUtf8(text.get()) : QStringLiteral("(not negotiated)"));
    }
    if (GST_IS_BIN(element))
        for (const gst::Element& child : Snapshot<GstElement>(GST_OBJECT(element), GST_BIN_CHILDREN(element)))
            DescribeElement(child.get(), depth + 1, out);
}

}  // namespace

QString DescribeGraph(GstElement* top)
{
    QString out;
    if (top)
        DescribeElement(top, 0, out);
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}
