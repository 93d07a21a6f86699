/*
 * Plays the device side of a firmware update over a framed serial link. Bytes go through the frame
 * splitter and the decoder to handle(), which updates the image and answers through respond(),
 * where the reply faults are applied. Two maps hold the image, one as received and one as stored,
 * and verify compares them. The state lasts until reset(), while the fault switches are shared
 * with the owner and survive it.
 */
#include "sim/bootloader.h"

#include <cstdio>

#include "core/logging.h"

namespace dravik::sim {

using firmware::PlexaMessage;

void BootloaderSim::reset() {
    splitter_.reset();
    expected_.clear();
    flash_.clear();
    verify_failed_ = false;
}

void BootloaderSim::feed(firmware::ByteView bytes, const Send& send) {
    splitter_.feed(bytes, [&](const firmware::Bytes& body) {
        const auto message = firmware::plexa_decode_body(body);
        if (!message) return;  // unknown id or malformed: dropped, as the bootloader does
        handle(*message, send);
    });
}

// Each call uses up at most one fault count, in the order lost, wrong reply, garbled. The command
// has already taken effect by then, so after a lost flash response the words are still written and
// a repeat simply stores them again.
void BootloaderSim::respond(const PlexaMessage& message, const Send& send) {
    if (faults_.loader_lose_responses > 0) {
        --faults_.loader_lose_responses;
        log::info("Sim: bootloader lost its {} (fault)", message.spec().name);
        return;
    }
    if (faults_.loader_wrong_reply > 0) {
        --faults_.loader_wrong_reply;
        log::info("Sim: bootloader answers its {} with a ping_response (fault)",
                  message.spec().name);
        send(firmware::plexa_encode_frame(PlexaMessage(firmware::PING_RESPONSE_ID)));
        return;
    }
    firmware::Bytes frame = firmware::plexa_encode_frame(message);
    if (faults_.loader_garble > 0) {
        --faults_.loader_garble;
        log::info("Sim: bootloader garbles its {} (fault)", message.spec().name);
        // A first code byte that points past the end of the frame: no
        // receiver can decode it, and it still holds no 0x00 before the end.
        frame.front() = 0xFE;
    }
    send(frame);
}

void BootloaderSim::handle(const PlexaMessage& m, const Send& send) {
    switch (m.id()) {
        case firmware::PING_COMMAND_ID:
            respond(PlexaMessage(firmware::PING_RESPONSE_ID), send);
            break;
        case firmware::GET_VERSION_COMMAND_ID: {
            // Leaves without calling respond(), so the host sees silence and no reply fault is
            // used up.
            if (faults_.loader_no_version) break;  // older bootloaders lack it
            PlexaMessage r(firmware::GET_VERSION_RESPONSE_ID);
            r.set("major", version_.major);
            r.set("minor", version_.minor);
            r.set("bugfix", version_.bugfix);
            respond(r, send);
            break;
        }
        case firmware::FLASH_COMMAND_ID: {
            PlexaMessage r(firmware::FLASH_RESPONSE_ID);
            const auto offset = static_cast<std::uint32_t>(m.get("offset"));
            const auto len = m.get("data_len");
            std::uint32_t error = 0;
            // The length is checked first, so a block that is both too long and unaligned reports
            // kErrorBadLength. The check also bounds the data index in the loop below.
            if (len < 1 || len > firmware::FLASH_BLOCK_WORDS)
                error = kErrorBadLength;
            else if (offset % 4 != 0)
                error = kErrorUnaligned;
            // Replaces the computed result once and then clears itself, so a retry of the same
            // block is judged normally.
            if (faults_.loader_flash_error) {
                error = *faults_.loader_flash_error;
                faults_.loader_flash_error.reset();
            }
            if (error == 0) {
                for (int i = 0; i < len; ++i) {
                    // Addresses count bytes while the data counts words: offset 0x100 with i = 2
                    // gives 0x108.
                    const std::uint32_t address = offset + 4u * static_cast<std::uint32_t>(i);
                    const auto word = static_cast<std::uint32_t>(m.get("data", i));
                    expected_[address] = word;
                    // The corrupt fault flips one bit in the first word of each block, and only in
                    // flash_, so 0x00 is stored as 0x10 and a later verify reports kErrorMismatch.
                    flash_[address] = faults_.loader_corrupt && i == 0 ? word ^ 0x10u : word;
                }
                verify_failed_ = false;
            }
            r.set("error", error);
            respond(r, send);
            break;
        }
        case firmware::VERIFY_COMMAND_ID: {
            PlexaMessage r(firmware::VERIFY_RESPONSE_ID);
            std::uint32_t error = 0;
            if (faults_.loader_refuse_verify)
                error = kErrorRefused;
            else if (expected_.empty())
                error = kErrorNoImage;
            else if (flash_ != expected_)
                error = kErrorMismatch;
            // Any failed verify, even one with no image, makes run answer kErrorNotVerified until
            // a block is written, a verify succeeds or the session is reset.
            verify_failed_ = error != 0;
            log::info("Sim: bootloader verify of {} words: {}", expected_.size(),
                      error == 0 ? "ok" : "failed");
            r.set("error", error);
            respond(r, send);
            break;
        }
        case firmware::RUN_COMMAND_ID: {
            PlexaMessage r(firmware::RUN_RESPONSE_ID);
            // An image that failed verification is not started.
            const std::uint32_t error = verify_failed_              ? kErrorNotVerified
                                        : faults_.loader_refuse_run ? kErrorRefused
                                                                    : 0;
            r.set("error", error);
            respond(r, send);
            // Runs after the response went out, so a handler that changes the device's mode cannot
            // cut off the answer. It also runs when a fault swallowed that answer.
            if (error == 0 && on_run) on_run(!expected_.empty());
            break;
        }
        default:
            break;  // responses sent to the bootloader mean nothing to it
    }
}

// The map is sorted, so lines come out by ascending address whatever order the blocks arrived in.
// A line takes 22 characters plus the terminator, which fits the buffer.
std::string BootloaderSim::dump() const {
    std::string out;
    char line[32];
    for (const auto& [address, word] : flash_) {
        std::snprintf(line, sizeof line, "0x%08X 0x%08X\n", address, word);
        out += line;
    }
    return out;
}

}  // namespace dravik::sim
