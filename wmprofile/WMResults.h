// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Result codes of the profile runtime, beyond the general ones of
// base/HResult.h. All are failures (negative).

#include "base/HResult.h"

// The caller's buffer cannot hold the text; the needed length was stored.
constexpr HRESULT WM_E_BUFFERTOOSMALL = HRESULT(0x8007007Au);
// No system profile has the identifier asked for.
constexpr HRESULT WM_E_PROFILE_NOT_FOUND = HRESULT(0x80044E01u);
// Profile text that is not well-formed XML.
constexpr HRESULT WM_E_PROFILE_NOT_XML = HRESULT(0x80044E02u);
// Well-formed profile text without an element or attribute a profile needs.
constexpr HRESULT WM_E_PROFILE_INCOMPLETE = HRESULT(0x80044E03u);
// A profile whose values no encoder can use (not a number, out of range,
// unknown stream kind or codec, no stream, duplicate stream numbers).
constexpr HRESULT WM_E_PROFILE_UNUSABLE = HRESULT(0x80044E04u);
