#include "media/devices/DeviceFailure.h"

#include <cerrno>

QString DeviceFailureReason(const GError* error)
{
    if (!error)
        return QString::fromUtf8(g_strerror(EIO));
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_BUSY: return QString::fromUtf8(g_strerror(EBUSY));
        case GST_RESOURCE_ERROR_NOT_FOUND: return DeviceGoneReason();
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return QString::fromUtf8(g_strerror(EACCES));
        default: break;
        }
    }
    const QString text = QString::fromUtf8(error->message).trimmed();
    return text.isEmpty() ? QString::fromUtf8(g_strerror(EIO)) : text;
}

QString DeviceGoneReason()
{
    return QString::fromUtf8(g_strerror(ENODEV));
}
