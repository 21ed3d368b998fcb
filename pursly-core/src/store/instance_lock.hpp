#pragma once
// One writer per data folder: an exclusive flock on a lock file beside the database, held until
// the process ends. Two processes on one file (no session bus to make the second hand over to
// the first) would otherwise both run the start-up jobs on it.
#include <filesystem>
#include <string>

namespace pursly {

inline constexpr const char* kInstanceLockName = "pursly.lock";

struct InstanceLockResult {
  enum class Status {
    Held,           // this process holds the folder (now or from an earlier call)
    HeldElsewhere,  // another process holds it
    Unavailable,    // no lock file could be opened (a read-only folder); nothing holds it
    NotAFile,       // something other than a plain file (a folder, a link) has the lock's name
  };
  Status status = Status::Unavailable;
  std::string error;  // the system's message for Unavailable; what lies there for NotAFile
};

// Takes the lock on `folder` for the rest of the process; never waits. A folder this process
// already holds is held again at once, so each activation of one process may call it.
InstanceLockResult lock_data_folder(const std::filesystem::path& folder);

}  // namespace pursly
