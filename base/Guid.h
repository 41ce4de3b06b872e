// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 128-bit identifiers in the usual {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} form,
// used for media types, format types, device categories and profiles.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Parses with or without braces, any case. Nothing for malformed text.
    static std::optional<Guid> FromString(const QString& text);
    // Upper case, with braces.
    QString ToString() const;
    bool IsNull() const { return *this == Guid{}; }

    friend bool operator==(const Guid& a, const Guid& b)
    {
        return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && a.data4 == b.data4;
    }
    friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
};

// The media subtype GUID of a FOURCC: XXXXXXXX-0000-0010-8000-00AA00389B71.
constexpr Guid GuidFromFourCC(uint32_t fourcc)
{
    return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
