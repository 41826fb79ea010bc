// Opens the user's browser at a page after a delay, on a thread of its own
// that the owner joins; a failure to open is ignored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

class BrowserOpener {
public:
    BrowserOpener(std::string url, std::chrono::milliseconds delay);
    ~BrowserOpener();  // cancels a wait still under way, then joins

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancel_ = false;
    std::thread thread_;
};

// Starts the desktop's opener for `url` (no shell) and waits for it.
void open_in_browser(const std::string& url);

}  // namespace velmora
