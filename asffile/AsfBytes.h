// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian fields of ASF objects, read from and written into byte
// buffers. Callers check the bounds before they read.

#include <QByteArray>
#include <QtGlobal>

namespace asf {

inline quint64 ReadLe(const char* p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}
inline quint16 ReadU16(const char* p) { return quint16(ReadLe(p, 2)); }
inline quint32 ReadU32(const char* p) { return quint32(ReadLe(p, 4)); }
inline quint64 ReadU64(const char* p) { return ReadLe(p, 8); }

inline void WriteLe(char* p, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        p[i] = char(v & 0xff);
}

inline QByteArray Le(quint64 v, int bytes)
{
    QByteArray b(bytes, '\0');
    WriteLe(b.data(), v, bytes);
    return b;
}

}  // namespace asf
