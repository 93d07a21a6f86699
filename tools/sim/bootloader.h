#pragma once
// The simulated bootloader: reads COBS frames from the serial link, answers
// ping, get_version, flash_command, verify and run, and keeps the image that
// was written so that verify can compare the flash with it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "firmware/cobs.h"
#include "firmware/plexa_message.h"
#include "sim/device_models.h"
#include "sim/fault_switches.h"

namespace dravik::sim {

class BootloaderSim {
  public:
    using Send = std::function<void(const firmware::Bytes&)>;

    // Error codes of the responses.
    static constexpr std::uint32_t kErrorBadLength = 2;
    static constexpr std::uint32_t kErrorUnaligned = 3;
    static constexpr std::uint32_t kErrorNoImage = 1;
    static constexpr std::uint32_t kErrorMismatch = 4;
    static constexpr std::uint32_t kErrorRefused = 5;
    static constexpr std::uint32_t kErrorNotVerified = 6;

    BootloaderSim(FaultSwitches& faults, FirmwareVersion version)
        : faults_(faults), version_(version) {}

    // Starts a new bootloader session: no image, nothing pending.
    void reset();
    // Feeds bytes from the serial link; responses go through `send`.
    void feed(firmware::ByteView bytes, const Send& send);

    // Called once run_command was answered; `flashed` tells whether a new
    // image was written (and verified).
    std::function<void(bool flashed)> on_run;

    // The flash as written: word address -> word.
    const std::map<std::uint32_t, std::uint32_t>& flash() const { return flash_; }
    // The image as text, one "0xADDRESS 0xWORD" line per word.
    std::string dump() const;

  private:
    void handle(const firmware::PlexaMessage& message, const Send& send);
    void respond(const firmware::PlexaMessage& message, const Send& send);

    FaultSwitches& faults_;
    FirmwareVersion version_;
    firmware::CobsFrameSplitter splitter_{1024};
    std::map<std::uint32_t, std::uint32_t> expected_;  // what the host sent
    std::map<std::uint32_t, std::uint32_t> flash_;     // what the flash holds
    bool verify_failed_ = false;
};

}  // namespace dravik::sim
