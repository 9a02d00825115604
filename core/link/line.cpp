/*
 * Chooses the implementation behind a port name. Names that start with the in-process prefix are
 * looked up in a registry of factories; any other name is opened as the POSIX serial device,
 * wrapped in PosixLine, which forwards every call unchanged. A prefixed name with no registered
 * factory fails with NotFound and is never tried as a device path. The registry is shared by all
 * threads and guarded by one mutex.
 */
#include "link/line.h"

#include <map>
#include <mutex>

namespace kxr {
namespace {

// The POSIX serial device as a line.
class PosixLine final : public Line {
  public:
    bool Open(const std::string& path) { return device_.Open(path); }
    bool Configure(int baud, int stopBitCode) override {
        return device_.Configure(baud, stopBitCode);
    }
    void SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write) override {
        device_.SetTimeouts(read, write);
    }
    bool Write(const uint8_t* data, size_t count) override { return device_.Write(data, count); }
    size_t Read(uint8_t* buffer, size_t capacity) override {
        return device_.Read(buffer, capacity);
    }
    void PurgeInput() override { device_.PurgeInput(); }
    void PurgeAll() override { device_.PurgeAll(); }
    Error LastError() const override { return device_.LastError(); }
    const std::string& Name() const override { return device_.Path(); }

  private:
    SerialDevice device_;
};

std::mutex g_registryMutex;
std::map<std::string, LineFactory>& Registry() {
    // The map is a function-local static, so it is built on first use, whatever order the static
    // objects are initialized in.
    static std::map<std::string, LineFactory> registry;
    return registry;
}

}  // namespace

std::unique_ptr<Line> OpenLine(const std::string& name, Error* why) {
    if (why) *why = Error::None;
    // A rfind at position 0 tests whether the name starts with the prefix.
    if (name.rfind(kInProcessLinePrefix, 0) == 0) {
        LineFactory factory;
        {
            std::lock_guard<std::mutex> lock(g_registryMutex);
            const auto it = Registry().find(name);
            // The factory is copied out and then called after the lock is released. A factory may
            // therefore register or unregister lines itself without deadlocking on the
            // non-recursive mutex.
            if (it != Registry().end()) factory = it->second;
        }
        if (!factory) {
            if (why) *why = Error::NotFound;
            return nullptr;
        }
        Error cause = Error::None;
        auto line = factory(&cause);
        // A factory that refuses without giving a cause is reported as Io, so a caller always sees
        // some error.
        if (!line && why) *why = cause == Error::None ? Error::Io : cause;
        return line;
    }
    auto line = std::make_unique<PosixLine>();
    if (!line->Open(name)) {
        // The device records why Open failed, so that cause is passed on.
        if (why) *why = line->LastError();
        return nullptr;
    }
    return line;
}

void RegisterInProcessLine(const std::string& name, LineFactory factory) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Registering a name that is already taken replaces its factory.
    Registry()[name] = std::move(factory);
}

void UnregisterInProcessLine(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // Erasing a name that was never registered does nothing.
    Registry().erase(name);
}

}  // namespace kxr
