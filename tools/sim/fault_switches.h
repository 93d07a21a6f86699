#pragma once
// Faults the simulator can be told to show, at start (--fault) or while it
// runs (the control channel). Each switch is read where the fault happens.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravik::sim {

struct FaultSwitches {
    // Logger link.
    std::set<std::string> ignored;  // request names neither acted on nor answered
    bool mute = false;              // nothing at all is sent
    int reply_delay_ms = 0;         // replies go out this late
    int truncate_replies = 0;       // the next N replies are cut short
    enum class BadSamples { off, extra, missing } bad_samples = BadSamples::off;

    // Bootloader.
    int loader_lose_responses = 0;                    // the next N responses are not sent
    std::optional<std::uint32_t> loader_flash_error;  // the next flash command fails with it
    bool loader_refuse_verify = false;
    bool loader_no_version = false;  // an old bootloader without get_version
    bool loader_corrupt = false;     // flash writes flip a bit, so verify fails
    bool loader_refuse_run = false;  // run_command is answered with an error
    int loader_garble = 0;           // the next N responses go out as broken COBS frames
    int loader_wrong_reply = 0;      // the next N responses are replaced by a ping_response

    // One line per active switch, for the control channel's "faults".
    std::vector<std::string> describe() const;
    void clear() { *this = FaultSwitches{}; }
};

}  // namespace dravik::sim
