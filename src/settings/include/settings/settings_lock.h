#pragma once
// One window at a time on a settings file. The window that starts on a file
// another running window holds is told so, and does not write the file when
// it closes: otherwise the last to close would undo the other's changes.
//
// The lock is a file beside the settings file (<file>.lock, or one in the
// runtime folder while the file's folder does not exist yet) with an open
// file description lock on it: the kernel lets it go when its holder ends,
// however it ends, so a lock left by a process that died is simply taken. The
// file holds the holder's pid, for the message.
#include <sys/types.h>

#include <string>

#include "files/file_descriptor.h"

namespace tonolad {

class SettingsLock {
public:
    enum class State {
        Held,       // ours until released
        HeldByOther, // another process holds it
        Unavailable, // no lock could be had (a folder that cannot be written): none is held
    };

    // Takes the lock of the settings file at path, or finds who holds it.
    explicit SettingsLock(const std::string& settingsPath);
    // Releases it, removing the lock file.
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    State state() const { return state_; }
    // The holder's pid while another holds it; 0 when it cannot be told.
    pid_t holder() const { return holder_; }
    const std::string& lockPath() const { return lockPath_; }

private:
    State state_ = State::Unavailable;
    pid_t holder_ = 0;
    std::string lockPath_;
    FileDescriptor fd_;
};

} // namespace tonolad
