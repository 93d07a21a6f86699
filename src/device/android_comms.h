#pragma once
// The tablet transports (Bluetooth serial and USB OTG) delegate to connection
// services of the Android application layer. This desktop build has no such
// layer, so creating either fails with a clear error.
#include <stdexcept>
#include <string>

#include "device/transport.h"

namespace dravik {

class PlatformUnsupportedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A transport whose platform service is missing: construction always throws,
// so none of the operations below is ever reached.
class UnavailableTransport : public Transport {
  public:
    int connect_timeout_ms() const override { return 10000; }
    int default_timeout_ms() const override { return 1000; }
    std::vector<std::string> get_available_devices() override { return {}; }
    void open() override {}
    bool isOpen() const override { return false; }
    void keep_alive() override {}
    void close() override {}
    std::optional<std::string> read_message() override { return std::nullopt; }
    void write_message(const std::string&) override {}
    bool is_wireless() const override { return true; }

  protected:
    [[noreturn]] explicit UnavailableTransport(const std::string& what) {
        throw PlatformUnsupportedError(what);
    }
};

class AndroidComms : public UnavailableTransport {
  public:
    AndroidComms();
};

class USBOTGComms : public UnavailableTransport {
  public:
    USBOTGComms();
};

}  // namespace dravik
