/*
 * Talks to a bootloader in request and reply exchanges: a scan pings each port in turn, and an
 * update sends the image block by block, then verify, then run. A scan opens a fresh endpoint for
 * each question, while an update keeps one endpoint for all its steps. Failures during a scan only
 * mean that the port did not answer; during an update they end the run with an exception, after
 * the endpoint has been stopped and disconnected.
 */
#include "firmware/fw_updater.h"

#include <cstdio>

#include "device/serial_connection.h"

namespace dravik::firmware {

FwUpdater::FwUpdater(Logger logger) : logger_(std::move(logger)) {
    // Defaults for the replaceable hooks; a caller that wants others assigns them after
    // construction and before a scan or update.
    list_ports = [] { return SerialConnection::get_available_devices(); };
    make_endpoint = [](const std::string& port) { return std::make_unique<PLEXASerialEP>(port); };
    log("FWUpdater 0.3.3a");
}

void FwUpdater::log(const std::string& text) const {
    const std::string line = "FwUpdater: " + text;
    if (logger_)
        logger_(line);
    else
        std::printf("%s\n", line.c_str());
}

void FwUpdater::register_progress_callback(std::function<void(double)> callback) {
    progress_ = std::move(callback);
}

void FwUpdater::progress(double percent) const {
    if (progress_) progress_(percent);
}

std::unique_ptr<PLEXAEdgePoint> FwUpdater::open_endpoint(const std::string& port) {
    auto endpoint = make_endpoint(port);
    endpoint->timeout_ms = timeout_ms;
    endpoint->connect();
    endpoint->start();
    return endpoint;
}

// One exchange on a fresh endpoint: flush, command, wait. nullopt when the
// port cannot be opened, fails, or nothing answers.
std::optional<PlexaMessage> FwUpdater::ask(const std::string& port, std::uint32_t command,
                                           std::uint32_t response) {
    try {
        auto endpoint = open_endpoint(port);
        endpoint->flush();
        auto reply = endpoint->send(PlexaMessage(command), response);
        endpoint->stop();
        endpoint->disconnect();
        return reply;
    } catch (const std::exception&) {
        // A port that is busy or fails is normal during a scan, so it counts as silent and the
        // search moves on to the next one.
        return std::nullopt;
    }
}

std::optional<std::string> FwUpdater::scan_for_device() {
    log("Searching for an active bootloader");
    for (const auto& port : list_ports()) {
        // The ping alone decides whether the port is taken; a missing version reply below changes
        // only the version text.
        if (!ask(port, PING_COMMAND_ID, PING_RESPONSE_ID)) continue;
        const auto version = ask(port, GET_VERSION_COMMAND_ID, GET_VERSION_RESPONSE_ID);
        bootloader_version_ = version ? std::to_string(version->get("major")) + "." +
                                            std::to_string(version->get("minor")) + "." +
                                            std::to_string(version->get("bugfix"))
                                      : "<=0.1.2";  // older bootloaders lack the version request
        log("Found bootloader ver: " + bootloader_version_ + " on: " + port);
        return port;
    }
    return std::nullopt;
}

void FwUpdater::update_firmware(const std::string& file_path, const std::string& port) {
    // The file is parsed in full before the port is opened, so a malformed image throws while the
    // device is still untouched.
    iHex image;
    image.load_ihex(file_path);
    update_firmware(image, port);
}

void FwUpdater::update_firmware(const iHex& image, const std::string& port) {
    std::unique_ptr<PLEXAEdgePoint> endpoint;
    try {
        endpoint = open_endpoint(port);
    } catch (const std::exception& e) {
        throw FwUpdateError(std::string("Unable to open ") + port + ": " + e.what());
    }
    try {
        flash(*endpoint, image);
    } catch (const BootloaderLinkError& e) {
        endpoint->stop();
        endpoint->disconnect();
        throw FwUpdateError(e.what());
    } catch (...) {
        // Errors thrown by flash() itself, such as a stop request, keep their type and text; only
        // link errors are converted above.
        endpoint->stop();
        endpoint->disconnect();
        throw;
    }
    endpoint->stop();
    endpoint->disconnect();
}

void FwUpdater::flash(PLEXAEdgePoint& endpoint, const iHex& image) {
    const std::vector<FlashBlock> blocks = image.blocks(FLASH_BLOCK_WORDS);
    // Checked before the first command, so an empty image cannot go straight on to verify and run.
    if (blocks.empty()) throw FwUpdateError("The firmware image holds no data");
    log("Updating firmware...");
    const double total = static_cast<double>(blocks.size());
    std::size_t remaining = blocks.size();
    for (const FlashBlock& block : blocks) {
        // A stop takes effect between blocks: the blocks already sent stay sent, and neither
        // verify nor run follows.
        if (stop_requested && *stop_requested) throw FwUpdateError("Firmware update stopped");
        PlexaMessage command(FLASH_COMMAND_ID);
        command.set("offset", block.offset);
        command.set("data_len", static_cast<std::int64_t>(block.words.size()));
        for (std::size_t i = 0; i < block.words.size(); ++i)
            command.set("data", block.words[i], static_cast<int>(i));
        // Reports the share of blocks already confirmed: with 4 blocks the loop gives 0, 25, 50
        // and 75, and 100 follows once the last is confirmed.
        progress(100.0 - static_cast<double>(remaining) / total * 100.0);
        ++frames_sent_;
        auto reply = endpoint.send(command, FLASH_RESPONSE_ID);
        // Silence earns one resend of the same command. A reply that carries an error gets none
        // and ends the update below.
        if (!reply) {
            endpoint.flush();
            ++frames_sent_;
            reply = endpoint.send(command, FLASH_RESPONSE_ID);
            if (!reply) throw FwUpdateError("Error flashing device, no response!");
        }
        if (const auto error = reply->get("error"); error != 0)
            throw FwUpdateError("Error flasing device, got error:" + std::to_string(error));
        --remaining;
    }
    progress(100.0);

    log("Verifying firmware");
    // Run is sent only after a reply with error 0; silence and a reported error both end the
    // update here.
    const auto verified = endpoint.send(PlexaMessage(VERIFY_COMMAND_ID), VERIFY_RESPONSE_ID);
    if (!verified || verified->get("error") != 0)
        throw FwUpdateError("Error validating flash on device. Updgrade failed");

    log("Firmware was valid");
    const auto ran = endpoint.send(PlexaMessage(RUN_COMMAND_ID), RUN_RESPONSE_ID);
    if (!ran) throw FwUpdateError("Error: Bootloader did not respond to run command");
    if (const auto error = ran->get("error"); error != 0)
        throw FwUpdateError("Error starting firmware, got error:" + std::to_string(error));
    log("Starting firmware");
}

}  // namespace dravik::firmware
