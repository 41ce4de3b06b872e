// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file system of the test's own, mounted in a mount namespace of its own
// (of the calling thread, and of the threads and processes it starts from
// then on): nothing outside the test sees it. Where none can be made (no
// namespaces, no loop device, a chroot whose root is no mount point), it is
// not mounted and Error() says why: the test is skipped with that reason.

#include <QString>

class PrivateMount {
public:
    enum class Kind {
        Tmpfs,  // in memory, `bytes` large
        // ext4 in an image file of `bytes` (next to the folder), through a
        // loop device, mounted errors=remount-ro: on its first error the
        // system makes it read-only, as a failing disk's file system does.
        Ext4,
    };
    PrivateMount(Kind kind, const QString& folder, qint64 bytes);
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    bool Mounted() const { return mounted_; }
    const QString& Error() const { return error_; }
    // An ext4 mount fails as a disk does (an error reported to the file
    // system, as the kernel's own trigger for it makes one): it turns
    // read-only, and open files take no more writes. False, with Error(),
    // when it could not be made to.
    bool FailToReadOnly();

private:
    QString folder_;
    QString image_;
    QString error_;
    bool mounted_ = false;
};
