// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/ProfileSynthesis.h"

#include "base/Exceptions.h"
#include "profile/ProfileText.h"
#include <initializer_list>

namespace {

// The node at a path of child positions below node.
TXMLNode ChildAt(TXMLNode node, std::initializer_list<int> path)
{
    for (int position : path)
        node = node.ChildNodes()[position];
    return node;
}

}  // namespace

ProfileEditTexts MakeProfileEditTexts(int quality, int32_t w, int32_t h)
{
    return ProfileEditTexts{QString::number(w), QString::number(h),
                            QString::number(VideoBitrate(quality, w, h))};
}

QString EditProfileXml(TXMLDocument& XMLDocument1, const QString& templateText,
                       const ProfileEditTexts& t)
{
    XMLDocument1.SetActive(false);
    XMLDocument1.SetXML(templateText);
    XMLDocument1.SetActive(true);

    const TXMLNode root = XMLDocument1.DocumentElement();
    if (root.IsNull())
        throw Exception(QStringLiteral(
            "プロファイルを編集できません: システムプロファイルの XML にルート要素がありません"));

    ChildAt(root, {0}).SetAttribute(QStringLiteral("bitrate"),
                                    QString::fromLatin1(kAudioStreamBitrateText));
    ChildAt(root, {1}).SetAttribute(QStringLiteral("bitrate"), t.videoBitrate);
    ChildAt(root, {1, 1, 0}).SetAttribute(QStringLiteral("dwbitrate"), t.videoBitrate);
    ChildAt(root, {1, 1, 0, 0}).SetAttribute(QStringLiteral("right"), t.width);
    ChildAt(root, {1, 1, 0, 0}).SetAttribute(QStringLiteral("bottom"), t.height);
    ChildAt(root, {1, 1, 0, 1}).SetAttribute(QStringLiteral("right"), t.width);
    ChildAt(root, {1, 1, 0, 1}).SetAttribute(QStringLiteral("bottom"), t.height);
    ChildAt(root, {1, 1, 0, 2}).SetAttribute(QStringLiteral("biwidth"), t.width);
    ChildAt(root, {1, 1, 0, 2}).SetAttribute(QStringLiteral("biheight"), t.height);

    const QString edited = XMLDocument1.GetXML();
    XMLDocument1.SetActive(false);
    return edited;
}

WMProfilePtr SynthesizeProfileFromTemplate(TXMLDocument& XMLDocument1,
                                           IWMProfileManager& manager,
                                           const QString& templateText,
                                           const ProfileEditTexts& texts)
{
    const QString edited = EditProfileXml(XMLDocument1, templateText, texts);
    WMProfilePtr profile;
    if (Failed(manager.LoadProfileByData(edited, &profile)))
        return nullptr;
    return profile;
}

WMProfilePtr SynthesizeProfile(TXMLDocument& XMLDocument1, int quality, int32_t w, int32_t h)
{
    const ProfileEditTexts texts = MakeProfileEditTexts(quality, w, h);

    std::shared_ptr<IWMProfileManager> manager;
    if (Failed(WMCreateProfileManager(&manager)))
        return nullptr;

    WMProfilePtr system;
    manager->LoadProfileByID(WMProfile_V80_56Video, &system);
    const QString templateText = SavedProfileText(*manager, system);

    WMProfilePtr profile = SynthesizeProfileFromTemplate(XMLDocument1, *manager, templateText, texts);
    manager.reset();
    return profile;
}
