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
// Throws away the old list and enumerates the category anew. Names and choices are looked up by
// position, so an index taken before this call may mean another device after it.
void Rebuild(std::unique_ptr<TSysDevEnum>& list, const Guid& category)
{
    // release() empties the member before the old object is destroyed, so nothing reached from its
    // destructor finds a dying list. If the new enumeration throws, the member stays null, which
    // the readers below treat as no devices.
    if (list)
        std::unique_ptr<TSysDevEnum>(list.release()).reset();
    list = std::make_unique<TSysDevEnum>(category);
}

// Opens the device to refill the collection with what its first pin offers.
// The graph is left active if a step raises.
void EnumerateFirstPin(TFilterGraph& graph, TFilter& filter, const TSysDevEnum* devices, int selected,
                       TEnumMediaType& types)
{
    if (graph.Active())
        graph.SetActive(false);
    // The moniker is changed only while the graph is inactive. It stays on the filter afterwards,
    // and the callers read it back from there for Describe.
    filter.BaseFilter.Moniker = devices ? devices->GetMoniker(selected) : nullptr;
    graph.SetActive(true);
    TPinList pins(AsBaseFilter(filter));
    IPin& first = pins.First();
    // The formats are read between the two SetActive calls, while the device is open.
    types.Assign(first.EnumMediaTypes());
    graph.SetActive(false);
}

// Row i describes format i of the collection, so a row picked from the result can be passed back
// to Choice as its format index.
QStringList Describe(const TEnumMediaType& types, const MonikerPtr& device)
{
    QStringList rows;
    for (int i = 0; i < types.Count(); ++i)
        rows << types.MediaDescription(i);
    const QString name = device ? device->FriendlyName() : QString();
    qCInfo(lcDevices).noquote() << QStringLiteral("\"%1\" offers %2 formats").arg(name).arg(types.Count());
    for (int i = 0; i < rows.size(); ++i)
        qCInfo(lcDevices).noquote() << QStringLiteral("  %1: %2").arg(i).arg(rows[i]);
    return rows;
}

// Device and format are checked independently, and an index out of range leaves its part at the
// default. With two devices, device 2 or -1 gives no device, yet a valid format 0 is still filled
// in.
DeviceChoice Choice(const TSysDevEnum* devices, const TEnumMediaType* types, int device, int format)
{
    DeviceChoice choice;
    if (devices && device >= 0 && device < devices->CountFilters())
        choice.device = devices->GetMoniker(device);
    if (types && format >= 0 && format < types->Count())
        choice.format = types->Items(format);
    return choice;
}
}  // namespace

void RecordingSession::GetVideoDevides()
{
    Rebuild(videoDevices_, CLSID_VideoInputDeviceCategory);
}

void RecordingSession::GetAudioDevices()
{
    Rebuild(audioDevices_, CLSID_AudioInputDeviceCategory);
}

QStringList RecordingSession::CameraNames() const
{
    QStringList names;
    // The list is tested in the loop condition, so before the first enumeration the result is
    // simply empty.
    for (int i = 0; videoDevices_ && i < videoDevices_->CountFilters(); ++i)
        names << videoDevices_->FriendlyName(i);
    return names;
}

QStringList RecordingSession::MicrophoneNames() const
{
    QStringList names;
    for (int i = 0; audioDevices_ && i < audioDevices_->CountFilters(); ++i)
        names << audioDevices_->FriendlyName(i);
    return names;
}

QStringList RecordingSession::GetVideoMediaTypes(int device)
{
    EnumerateFirstPin(*FilterGraph1, *VideoFilter, videoDevices_.get(), device, *videoMediaTypes_);
    // Only formats described by a video info header can be recorded.
    for (int i = 0; i < videoMediaTypes_->Count();) {
        // Deleting moves the next format into position i, so i advances only past a kept one. With
        // an unwanted format at 0 and a wanted one at 1, the delete brings the wanted one to 0,
        // where it is tested next.
        if (videoMediaTypes_->Items(i).FormatType() == FORMAT_VideoInfo)
            ++i;
        else
            videoMediaTypes_->Delete(i);
    }
    // Described after the filtering, so the row numbers match what VideoChoice indexes.
    return Describe(*videoMediaTypes_, VideoFilter->BaseFilter.Moniker);
}

QStringList RecordingSession::GetAudioMediaTypes(int device)
{
    EnumerateFirstPin(*FilterGraph1, *AudioFilter, audioDevices_.get(), device, *audioMediaTypes_);
    return Describe(*audioMediaTypes_, AudioFilter->BaseFilter.Moniker);
}

DeviceChoice RecordingSession::VideoChoice(int device, int format) const
{
    // The format index refers to the device last passed to GetVideoMediaTypes; nothing here checks
    // that it is the same device.
    return Choice(videoDevices_.get(), videoMediaTypes_.get(), device, format);
}

DeviceChoice RecordingSession::AudioChoice(int device, int format) const
{
    return Choice(audioDevices_.get(), audioMediaTypes_.get(), device, format);
}

// Must run before either Get...MediaTypes call, as both dereference these collections unchecked.
// The device lists are made by their own enumeration calls.
void RecordingSession::CreateLists()
{
    videoMediaTypes_ = std::make_unique<TEnumMediaType>();
    audioMediaTypes_ = std::make_unique<TEnumMediaType>();
}

void RecordingSession::FreeLists()
{
    // Each list: clear the reference first, then free the object.
    for (auto* devices : {&videoDevices_, &audioDevices_})
        if (*devices)
            std::unique_ptr<TSysDevEnum>(devices->release()).reset();
    for (auto* types : {&videoMediaTypes_, &audioMediaTypes_})
        if (*types)
            std::unique_ptr<TEnumMediaType>(types->release()).reset();
}
