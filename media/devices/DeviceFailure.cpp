// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceFailure.h"

#include "base/ErrnoText.h"
#include "media/graph/GErrorText.h"
#include <cerrno>

QString DeviceFailureReason(const GError* error)
{
    if (!error)
        return ErrnoText(EIO);
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_BUSY: return ErrnoText(EBUSY);
        case GST_RESOURCE_ERROR_NOT_FOUND: return DeviceGoneReason();
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return ErrnoText(EACCES);
        default: break;
        }
    }
    return GErrorText(error);
}

QString DeviceGoneReason()
{
    return ErrnoText(ENODEV);
}
