#pragma once

#include <functional>
#include <memory>
#include <string>

class QLockFile;
class QLocalServer;

namespace kivo {

// Keeps a second copy of the program from running on the same desktop. The first start holds a lock file
// and listens on a local socket; a second start finds the lock, asks the first one to raise its window and
// ends. A lock left by a crashed process is taken over.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(std::string name = "KIVO_2_TEAMCLIENT", std::string folder = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another instance already runs; it has then been asked to raise itself and has answered.
    bool alreadyRunning();
    // Gives the marker up (at the end of the run, before anything slow), so that a start from then on
    // becomes the first instance instead of asking one that no longer listens.
    void release();
    // Called in the first instance when a later start asks it to come forward.
    std::function<void()> onRaiseRequest;

private:
    std::string name_, folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace kivo
