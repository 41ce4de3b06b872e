// SPDX-License-Identifier: GPL-3.0-or-later
// Which devices can be recorded, and which formats a chosen device offers.
#include "capture/RecordingSession.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceFilter.h"
#include "media/formats/EnumMediaType.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/graph/PinList.h"
#include "media/devices/SysDevEnum.h"

namespace {
void Rebuild(std::unique_ptr<TSysDevEnum>& list, const Guid& category)
{
    if (list)
        std::unique_ptr<TSysDevEnum>(list.release()).reset();
    list = std::make_unique<TSysDevEnum>(category);
}

// Makes the device the one the graph instantiates and refills the collection
// with what its first pin offers. The graph is left active if a step raises.
void EnumerateFirstPin(TFilterGraph& graph, TFilter& filter, const TSysDevEnum* devices, int selected,
                       TEnumMediaType& types)
{
    if (graph.Active())
        graph.SetActive(false);
    filter.BaseFilter.Moniker = devices ? devices->GetMoniker(selected) : nullptr;
    graph.SetActive(true);
    TPinList pins(AsBaseFilter(filter));
    IPin& first = pins.First();
    types.Assign(first.EnumMediaTypes());
    graph.SetActive(false);
}

void Describe(const TEnumMediaType& types, const TFilter& device, TStrings& stl)
{
    stl.Clear();
    for (int i = 0; i < types.Count(); ++i)
        stl.Add(types.MediaDescription(i));
    qCInfo(lcDevices).noquote() << QStringLiteral("\"%1\" offers %2 formats").arg(device.DeviceName()).arg(types.Count());
    for (int i = 0; i < types.Count(); ++i)
        qCInfo(lcDevices).noquote() << QStringLiteral("  %1: %2").arg(i).arg(types.MediaDescription(i));
}
}  // namespace

void RecordingSession::GetVideoDevides(std::unique_ptr<TSysDevEnum>& vd)
{
    Rebuild(vd, CLSID_VideoInputDeviceCategory);
}

void RecordingSession::GetAudioDevices(std::unique_ptr<TSysDevEnum>& ad)
{
    Rebuild(ad, CLSID_AudioInputDeviceCategory);
}

void RecordingSession::GetVideoMediaTypes(int Selected, TStrings& stl)
{
    EnumerateFirstPin(*FilterGraph1, *VideoFilter, VideoDevices.get(), Selected, *VideoMediaTypes);
    // Only formats described by a video info header can be recorded.
    for (int i = 0; i < VideoMediaTypes->Count();) {
        if (VideoMediaTypes->Items(i).FormatType() == FORMAT_VideoInfo)
            ++i;
        else
            VideoMediaTypes->Delete(i);
    }
    Describe(*VideoMediaTypes, *VideoFilter, stl);
}

void RecordingSession::GetAudioMediaTypes(int Selected, TStrings& stl)
{
    EnumerateFirstPin(*FilterGraph1, *AudioFilter, AudioDevices.get(), Selected, *AudioMediaTypes);
    Describe(*AudioMediaTypes, *AudioFilter, stl);
}

void RecordingSession::CreateLists()
{
    VideoMediaTypes = std::make_unique<TEnumMediaType>();
    AudioMediaTypes = std::make_unique<TEnumMediaType>();
}

void RecordingSession::FreeLists()
{
    // Each list: clear the reference first, then free the object.
    for (auto* devices : {&VideoDevices, &AudioDevices})
        if (*devices)
            std::unique_ptr<TSysDevEnum>(devices->release()).reset();
    for (auto* types : {&VideoMediaTypes, &AudioMediaTypes})
        if (*types)
            std::unique_ptr<TEnumMediaType>(types->release()).reset();
}
