// Runs a stretch of a test as another user: the effective user and group of the whole process
// become `uid`/`gid` until the guard goes, so that the system checks permissions as it does
// for a plain user (root passes every check). Needs root; `active()` says whether it took.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace edit_orvel::test_disk {

// The user "nobody" on most systems; any uid without a home or files of its own will do.
inline constexpr uid_t OTHER_UID = 65534;
inline constexpr gid_t OTHER_GID = 65534;

class AsOtherUser {
public:
    AsOtherUser(uid_t uid = OTHER_UID, gid_t gid = OTHER_GID)
    {
        if (::geteuid() != 0)
            return;
        if (::setegid(gid) != 0)
            return;
        if (::seteuid(uid) != 0) {
            [[maybe_unused]] const int back = ::setegid(0);
            return;
        }
        active_ = true;
    }
    ~AsOtherUser()
    {
        if (!active_)
            return;
        [[maybe_unused]] const int user = ::seteuid(0);
        [[maybe_unused]] const int group = ::setegid(0);
    }
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace edit_orvel::test_disk
