// SPDX-License-Identifier: GPL-3.0-or-later
#include "wmprofile/SystemProfiles.h"

namespace {

// Both profiles have the same shape: stream 1 is the audio stream, stream 2
// the video stream, laid out as the Windows Media runtime saves profiles.
const char kV80_56Video[] = R"xml(<profile version="589824" storageformat="1" name="Video 56 Kbps (WMV 8)" description="176 x 144 video at 30 frames a second with 22 kHz mono audio, for 56 Kbps connections.">
    <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Audio Stream" inputname="Audio409" bitrate="20000" bufferwindow="5000" reliabletransport="0" decodercomplexity="" rfc1766langid="en-us">
        <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1" btemporalcompression="0" lsamplesize="743">
            <waveformatex wFormatTag="353" nChannels="1" nSamplesPerSec="22050" nAvgBytesPerSec="2500" nBlockAlign="743" wBitsPerSample="16" codecdata="000800000F0000000000"/>
        </wmmediatype>
    </streamconfig>
    <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="2" streamname="Video Stream" inputname="Video409" bitrate="43000" bufferwindow="5000" reliabletransport="0" decodercomplexity="AU" rfc1766langid="en-us">
        <videomediaprops maxkeyframespacing="80000000" quality="75"/>
        <wmmediatype subtype="{32564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0" btemporalcompression="1" lsamplesize="0">
            <videoinfoheader dwbitrate="43000" dwbiterrorrate="0" avgtimeperframe="333333">
                <rcsource left="0" top="0" right="176" bottom="144"/>
                <rctarget left="0" top="0" right="176" bottom="144"/>
                <bitmapinfoheader biwidth="176" biheight="144" biplanes="1" bibitcount="24" bicompression="WMV2" bisizeimage="0" bixpelspermeter="0" biypelspermeter="0" biclrused="0" biclrimportant="0"/>
            </videoinfoheader>
        </wmmediatype>
    </streamconfig>
</profile>
)xml";

const char kV80_255VideoPDA[] = R"xml(<profile version="589824" storageformat="1" name="Video for handheld devices 255 Kbps (WMV 8)" description="208 x 160 video at 30 frames a second with 22 kHz mono audio, for handheld players.">
    <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Audio Stream" inputname="Audio409" bitrate="20000" bufferwindow="5000" reliabletransport="0" decodercomplexity="" rfc1766langid="en-us">
        <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1" btemporalcompression="0" lsamplesize="743">
            <waveformatex wFormatTag="353" nChannels="1" nSamplesPerSec="22050" nAvgBytesPerSec="2500" nBlockAlign="743" wBitsPerSample="16" codecdata="000800000F0000000000"/>
        </wmmediatype>
    </streamconfig>
    <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="2" streamname="Video Stream" inputname="Video409" bitrate="235000" bufferwindow="5000" reliabletransport="0" decodercomplexity="AU" rfc1766langid="en-us">
        <videomediaprops maxkeyframespacing="80000000" quality="75"/>
        <wmmediatype subtype="{32564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0" btemporalcompression="1" lsamplesize="0">
            <videoinfoheader dwbitrate="235000" dwbiterrorrate="0" avgtimeperframe="333333">
                <rcsource left="0" top="0" right="208" bottom="160"/>
                <rctarget left="0" top="0" right="208" bottom="160"/>
                <bitmapinfoheader biwidth="208" biheight="160" biplanes="1" bibitcount="24" bicompression="WMV2" bisizeimage="0" bixpelspermeter="0" biypelspermeter="0" biclrused="0" biclrimportant="0"/>
            </videoinfoheader>
        </wmmediatype>
    </streamconfig>
</profile>
)xml";

}  // namespace

const std::vector<SystemProfile>& SystemProfiles()
{
    static const std::vector<SystemProfile> profiles = {
        {WMProfile_V80_56Video, "wmp_V80_56Video", QString::fromUtf8(kV80_56Video)},
        {WMProfile_V80_255VideoPDA, "wmp_V80_255VideoPDA", QString::fromUtf8(kV80_255VideoPDA)},
    };
    return profiles;
}

const SystemProfile* FindSystemProfile(const Guid& id)
{
    for (const SystemProfile& p : SystemProfiles()) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}
