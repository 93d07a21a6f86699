// The command set: every request the application sends to the logger, and the
// composite configuration read and write built from them.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "config/config_check.h"
#include "config/dvx_config.h"
#include "core/logging.h"
#include "device/dvx_api.h"

namespace dravik {

// Turns each request into a JSON message and either sends it alone or wraps it as a step that
// names the reply to wait for. Single steps go to executeSingle and longer lists to
// _queue_multiple, which hand the outcome to the win and fail callbacks. A full read asks for the
// capabilities first, builds its steps from them, then checks the combined reply and loads it into
// the config. A full write checks the stale sections, turns them into ordered steps ending in
// flashCfg, and records which step was sent last so that a failure can name what reached the
// logger.
inline constexpr std::size_t SCRIPT_PAGE_SIZE = 256;
inline constexpr int SCRIPT_ADD_MODE_IN_PROGRESS = 1;
inline constexpr int SCRIPT_ADD_MODE_COMPLETE = 2;
inline constexpr int TRACK_ADD_MODE_IN_PROGRESS = 1;
inline constexpr int TRACK_ADD_MODE_COMPLETE = 2;

namespace {

// A step that sends a fixed request object and waits for `reply`.
DvxCmd request_step(DvxApi* api, const std::string& reply, Message request) {
    // The lambda reads the request from the step it is handed instead of capturing it, so whoever
    // runs a step must pass that same step with its payload set. Only the raw api pointer is
    // captured, so the DvxApi must outlive the step.
    DvxCmd step{reply, [api](const DvxCmd& self) { api->sendCommand(*self.payload); }};
    step.payload = std::move(request);
    return step;
}

// The request goes out as an object with one null member, such as {"getVer": null}. Request and
// reply names are passed separately because they usually differ: getVer is answered by ver.
DvxCmd get_step(DvxApi* api, const std::string& reply, const std::string& request) {
    return request_step(api, reply, Message{{request, nullptr}});
}

// Sets with the same reply name as the request.
DvxCmd set_step(DvxApi* api, const std::string& name, Message payload) {
    // The payload is nested under the request name, and that same name is what the step waits for.
    return request_step(api, name, Message{{name, std::move(payload)}});
}

template <typename Section>
void add_channel_steps(DvxApi* api, std::vector<DvxCmd>& steps, const std::string& name,
                       const Section& section) {
    // The index i is the channel's place in the section and serves as its key, so it must not be
    // renumbered when channels are skipped. With four channels of which 1 and 3 are stale, two
    // steps result, keyed "1" and "3".
    for (std::size_t i = 0; i < section.channels.size(); ++i) {
        if (!section.channels[i]->stale) continue;
        steps.push_back(
            set_step(api, name, Message{{std::to_string(i), section.channels[i]->toJson()}}));
    }
}

// One step per list item, with the index and `last` on the final step; an
// empty list still sends one step.
void add_list_steps(DvxApi* api, std::vector<DvxCmd>& steps, const std::string& name,
                    const Message& section, const char* list_key) {
    const Message list = section.value(list_key, Message::array());
    // The enable flag is repeated in every message of the list, and counts as 0 when the section
    // has none.
    const Message en = section.value("en", Message(0));
    if (list.empty()) {
        steps.push_back(set_step(
            api, name,
            Message{{"en", en}, {"index", 0}, {list_key, Message::array()}, {"last", true}}));
        return;
    }
    // Each message carries a one-item array under list_key. Three items give indexes 0, 1 and 2,
    // with `last` present only on index 2.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Message payload{{"en", en}, {"index", i}, {list_key, Message::array({list[i]})}};
        if (i + 1 == list.size()) payload["last"] = true;
        steps.push_back(set_step(api, name, std::move(payload)));
    }
}

// Script text, by code point so a page never splits a UTF-8 character.
std::vector<std::string> utf8_chars(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: 0xC3 shifted right by 5 is 6, so it starts a
        // two-byte character. A byte that matches no lead pattern counts as one character, so the
        // loop moves forward on any input.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 1;
        // Text that ends in the middle of a character yields a shorter final piece. Joining the
        // pieces therefore gives back the exact input bytes.
        len = std::min(len, text.size() - i);
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// ---- one-step and single requests

void DvxApi::getVersion(WinCallback win, FailCallback fail) {
    executeSingle(get_step(this, "ver", "getVer"), std::move(win), std::move(fail));
}

void DvxApi::get_capabilities(WinCallback win, FailCallback fail) {
    executeSingle(get_step(this, "capabilities", "getCapabilities"), std::move(win),
                  std::move(fail));
}

void DvxApi::getTrackCfg(WinCallback win, FailCallback fail) {
    // Only win decides between a tracked step and a bare request. Without it the request is sent
    // alone, fail is not used, and the reply is seen only by listeners for trackCfg.
    if (win)
        executeSingle(get_step(this, "trackCfg", "getTrackCfg"), std::move(win), std::move(fail));
    else
        sendGet("getTrackCfg");
}

void DvxApi::getImuCfg(WinCallback win, FailCallback fail) {
    if (win)
        executeSingle(get_step(this, "imuCfg", "getImuCfg"), std::move(win), std::move(fail));
    else
        sendGet("getImuCfg");
}

void DvxApi::get_status(WinCallback win, FailCallback fail) {
    if (win)
        executeSingle(get_step(this, "status", "getStatus"), std::move(win), std::move(fail));
    else
        sendGet("getStatus");
}

void DvxApi::runScript(WinCallback win, FailCallback fail) {
    executeSingle(get_step(this, "runScript", "runScript"), std::move(win), std::move(fail));
}

void DvxApi::setLogfileLevel(int level, WinCallback win, FailCallback fail) {
    Message request{{"setLogfileLevel", {{"level", level}}}};
    // Both callbacks are needed for a tracked step here; with just one, the request is sent alone
    // and neither is called. The awaited reply is logfileLevel, not the request's own name.
    if (win && fail)
        executeSingle(request_step(this, "logfileLevel", request), std::move(win), std::move(fail));
    else
        sendCommand(request);
}

void DvxApi::getLogfile(WinCallback win, FailCallback fail) {
    if (win && fail)
        executeSingle(get_step(this, "logfile", "getLogfile"), std::move(win), std::move(fail));
    else
        sendGet("getLogfile");
}

void DvxApi::resetDevice(bool bootloader, int delay) {
    // The bootloader choice travels as 1 or 0, not as a JSON boolean. No reply step is queued, so
    // the caller gets no confirmation through a callback.
    sendCommand(Message{{"sysReset", {{"loader", bootloader ? 1 : 0}, {"delay", delay}}}});
}

void DvxApi::sample(bool include_meta) {
    // With metadata the request is {"s": {"meta": 1}}, otherwise {"s": 0}.
    sendCommand(include_meta ? Message{{"s", {{"meta", 1}}}} : Message{{"s", 0}});
}

void DvxApi::send_alertmessage(int id, const std::string& message, int priority, bool fwd) {
    sendCommand(
        Message{{"alertmessage",
                 {{"id", id}, {"message", message}, {"priority", priority}, {"fwd", fwd}}}});
}

void DvxApi::set_active_track(const Message& track) {
    log::debug("DVXAPI: setting active track: {}", track.dump());
    sendCommand(Message{{"setActiveTrack", {{"track", track}}}});
}

void DvxApi::calibrate_imu(WinCallback win, FailCallback fail) {
    // The order matters: flashCfg saves the configuration, so it has to follow the calibration
    // step whose result it should keep.
    _queue_multiple({request_step(this, "calImu", Message{{"calImu", 1}}),
                     get_step(this, "flashCfg", "flashCfg")},
                    "calImu", std::move(win), std::move(fail));
}

void DvxApi::read_config_section(const std::string& key, WinCallback win, FailCallback fail) {
    std::string request = "get" + key;
    // Position 3 is the first letter of the key, just after "get": gpsCfg becomes getgpsCfg and
    // then getGpsCfg. An empty key leaves only three characters, and the size test keeps the write
    // inside the string.
    if (request.size() > 3) request[3] = static_cast<char>(std::toupper(request[3]));
    executeSingle(get_step(this, key, request), std::move(win), std::move(fail));
}

// ---- the configuration read

std::vector<DvxCmd> DvxApi::read_steps(const Capabilities& caps) {
    // These eight reads do not depend on caps; each one added below needs its capability. A step
    // added here without such a test would also be sent to loggers that lack the feature, and a
    // failing step fails the whole read.
    std::vector<DvxCmd> steps{
        get_step(this, "ver", "getVer"),         get_step(this, "capabilities", "getCapabilities"),
        get_step(this, "lapCfg", "getLapCfg"),   get_step(this, "trackCfg", "getTrackCfg"),
        get_step(this, "canCfg", "getCanCfg"),   get_step(this, "obd2Cfg", "getObd2Cfg"),
        get_step(this, "connCfg", "getConnCfg"), get_step(this, "trackDb", "getTrackDb")};
    if (caps.has_gps()) steps.push_back(get_step(this, "gpsCfg", "getGpsCfg"));
    if (caps.has_imu()) steps.push_back(get_step(this, "imuCfg", "getImuCfg"));
    if (caps.has_can_channel()) steps.push_back(get_step(this, "canChanCfg", "getCanChanCfg"));
    if (caps.has_script()) steps.push_back(get_step(this, "scriptCfg", "getScriptCfg"));
    if (caps.has_analog()) steps.push_back(get_step(this, "analogCfg", "getAnalogCfg"));
    if (caps.has_timer()) steps.push_back(get_step(this, "timerCfg", "getTimerCfg"));
    if (caps.has_gpio()) steps.push_back(get_step(this, "gpioCfg", "getGpioCfg"));
    if (caps.has_pwm()) steps.push_back(get_step(this, "pwmCfg", "getPwmCfg"));
    if (caps.has_wifi()) steps.push_back(get_step(this, "wifiCfg", "getWifiCfg"));
    if (caps.has_sd_logging()) steps.push_back(get_step(this, "sdLogCtrlCfg", "getSdLogCtrlCfg"));
    if (caps.has_camera_control()) steps.push_back(get_step(this, "camCtrlCfg", "getCamCtrlCfg"));
    return steps;
}

void DvxApi::getDvxCfg(DvxConfig& cfg, std::function<void(DvxConfig&)> win, FailCallback fail) {
    // cfg is captured by reference and filled only after the last reply, so the caller must keep
    // it alive until win or fail has been called. win and fail are copied into the callbacks, as
    // this method returns before they run.
    get_capabilities(
        [this, &cfg, win, fail](const Message& reply) {
            Capabilities caps;
            try {
                // The version is an optional copy, and a null pointer is passed when no device
                // version is known. The pointer refers to a local, so it is good only for the
                // duration of the from_json_dict call.
                const auto version = connected_version();
                caps.from_json_dict(reply.value("capabilities", Message::object()),
                                    version ? &*version : nullptr);
            } catch (const std::exception& e) {
                if (fail) fail(e.what());
                return;
            }
            // The second sequence is queued only from the first one's success callback, since the
            // step list cannot be built before the capabilities are known. caps is copied into the
            // inner callback because this local is gone by the time the replies arrive.
            _queue_multiple(
                read_steps(caps), "dvxCfg",
                [&cfg, win, fail, caps](const Message& document) {
                    // Members the model cannot take are dropped and named; the rest is kept as
                    // sent.
                    const ConfigCheckResult check =
                        check_config_document(document, caps, ConfigCheckMode::Device);
                    // Problems found here are only logged and do not fail the read; the load
                    // continues with check.document, not with the raw reply.
                    for (const auto& problem : check.problems)
                        log::warning("DVXAPI: configuration from the logger: {}", problem.text());
                    try {
                        cfg.fromJson(check.document);
                    } catch (const std::exception& e) {
                        if (fail) fail(e.what());
                        return;
                    }
                    if (win) win(cfg);
                },
                fail);
        },
        fail);
}

// ---- the configuration write

std::vector<DvxCmd> DvxApi::write_steps(const DvxConfig& cfg) {
    // Only stale sections add steps, and each step holds its own JSON, so cfg is not needed once
    // this returns. All messages of one section must stay next to each other, because
    // partial_write_report merges only neighbouring repeats.
    std::vector<DvxCmd> steps;
    if (cfg.connectivityConfig.stale)
        steps.push_back(set_step(this, "setConnCfg", cfg.connectivityConfig.toJson()));
    if (cfg.gpsConfig.stale) steps.push_back(set_step(this, "setGpsCfg", cfg.gpsConfig.toJson()));
    if (cfg.lapConfig.stale) steps.push_back(set_step(this, "setLapCfg", cfg.lapConfig.toJson()));
    // Channel sections have no test at section level here; staleness is judged channel by channel,
    // so a section without stale channels adds nothing.
    add_channel_steps(this, steps, "setImuCfg", cfg.imuConfig);
    add_channel_steps(this, steps, "setAnalogCfg", cfg.analogConfig);
    add_channel_steps(this, steps, "setTimerCfg", cfg.timerConfig);
    add_channel_steps(this, steps, "setGpioCfg", cfg.gpioConfig);
    add_channel_steps(this, steps, "setPwmCfg", cfg.pwmConfig);
    if (cfg.canConfig.stale) steps.push_back(set_step(this, "setCanCfg", cfg.canConfig.toJson()));
    // toJson wraps the section under its own key, and add_list_steps needs the inner object to
    // find `en` and the list, hence the lookup.
    if (cfg.obd2Config.stale)
        add_list_steps(this, steps, "setObd2Cfg", cfg.obd2Config.toJson()["obd2Cfg"], "pids");
    if (cfg.can_channels.stale)
        add_list_steps(this, steps, "setCanChanCfg", cfg.sent_can_channels(), "chans");
    if (cfg.trackConfig.stale)
        steps.push_back(set_step(this, "setTrackCfg", cfg.trackConfig.toJson()));
    if (cfg.scriptConfig.stale) {
        const Message script = cfg.scriptConfig.toJson()["scriptCfg"];
        const auto chars = utf8_chars(script.value("data", std::string()));
        // Position and page size count code points, not bytes, so a full page can take up to 1024
        // bytes of UTF-8. A script of 600 code points gives pages 0 and 1 with 256 each, marked in
        // progress, then page 2 with the remaining 88, marked complete.
        std::size_t pos = 0;
        int page = 0;
        // Does no bounds check of its own: from + count must not exceed chars.size(), which both
        // callers ensure.
        auto page_text = [&chars](std::size_t from, std::size_t count) {
            std::string text;
            for (std::size_t i = from; i < from + count; ++i) text += chars[i];
            return text;
        };
        // Full pages while at least one page of text remains; the last page
        // (possibly empty) is always shorter than a full one.
        while (chars.size() - pos >= SCRIPT_PAGE_SIZE) {
            const bool more = chars.size() - pos > SCRIPT_PAGE_SIZE;
            steps.push_back(set_step(
                this, "setScriptCfg",
                Message{{"data", page_text(pos, SCRIPT_PAGE_SIZE)},
                        {"page", page++},
                        {"mode", more ? SCRIPT_ADD_MODE_IN_PROGRESS : SCRIPT_ADD_MODE_COMPLETE}}));
            pos += SCRIPT_PAGE_SIZE;
        }
        // An empty script skips the loop and sends just this message, page 0 with empty text, so
        // clearing a script is sent to the logger as well.
        steps.push_back(set_step(this, "setScriptCfg",
                                 Message{{"data", page_text(pos, chars.size() - pos)},
                                         {"page", page},
                                         {"mode", SCRIPT_ADD_MODE_COMPLETE}}));
    }
    if (cfg.trackDb.stale) {
        const Message tracks = cfg.trackDb.toJson()["trackDb"].value("tracks", Message::array());
        // An empty track list still needs one message marked complete, since the loop below would
        // send nothing.
        if (tracks.empty()) {
            steps.push_back(set_step(
                this, "addTrackDb",
                Message{
                    {"index", 0}, {"mode", TRACK_ADD_MODE_COMPLETE}, {"track", Message::array()}}));
        }
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // The mode marks the end of the list: three tracks are sent with modes 1, 1 and 2.
            const int mode =
                i + 1 == tracks.size() ? TRACK_ADD_MODE_COMPLETE : TRACK_ADD_MODE_IN_PROGRESS;
            steps.push_back(set_step(this, "addTrackDb",
                                     Message{{"index", i}, {"mode", mode}, {"track", tracks[i]}}));
        }
    }
    if (cfg.wifi_config.stale)
        steps.push_back(set_step(this, "setWifiCfg", cfg.wifi_config.toJson()));
    if (cfg.sd_logging_control_config.stale)
        steps.push_back(set_step(this, "setSdLogCtrlCfg", cfg.sd_logging_control_config.toJson()));
    if (cfg.camera_control_config.stale)
        steps.push_back(set_step(this, "setCamCtrlCfg", cfg.camera_control_config.toJson()));
    // Added even when nothing is stale, so the list is never empty. It has to stay last, since
    // sections sent after it would not be covered by the save.
    steps.push_back(get_step(this, "flashCfg", "flashCfg"));
    return steps;
}

namespace {

// "setAnalogCfg" -> "analogCfg", "addTrackDb" -> "trackDb".
std::string section_of_request(const std::string& request) {
    // A name without the set or add prefix passes through unchanged, which is how flashCfg stays
    // recognisable to partial_write_report. A bare "set" leaves an empty name, hence the test
    // before the first letter is changed.
    std::string name =
        request.rfind("set", 0) == 0 || request.rfind("add", 0) == 0 ? request.substr(3) : request;
    if (!name.empty())
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

// What a write that stopped at step `failed` left on the logger: the sections
// it acknowledged (in part, when only some of their messages went through),
// none of them saved to its flash.
std::string partial_write_report(const std::vector<std::string>& step_sections,
                                 std::size_t failed) {
    // The section of the failed step is kept to tell a half-sent section from a finished one; an
    // index past the end gives an empty name that matches no section.
    const std::string failing = failed < step_sections.size() ? step_sections[failed] : "";
    std::vector<std::string> reached;
    for (std::size_t i = 0; i < failed && i < step_sections.size(); ++i) {
        const std::string& section = step_sections[i];
        // Successive messages of one section are listed once, and flashCfg is no section. For
        // gpsCfg, imuCfg, imuCfg, flashCfg with failed = 2, the list reads "gpsCfg, imuCfg (in
        // part)"; with failed = 3 both appear as complete.
        if (section != "flashCfg" && (reached.empty() || reached.back() != section))
            reached.push_back(section);
    }
    if (reached.empty()) return "Nothing was written to the logger.";
    std::string list;
    for (const auto& section : reached)
        list += (list.empty() ? "" : ", ") + section + (section == failing ? " (in part)" : "");
    return "Written to the logger but not saved to its flash: " + list +
           ". The logger keeps these only until it restarts; write the configuration again to save "
           "it.";
}

}  // namespace

void DvxApi::writeDvxCfg(const DvxConfig& cfg, WinCallback win, FailCallback fail) {
    // Nothing out of range reaches the logger: refuse the whole write first.
    const ConfigCheckResult check =
        check_config_document(cfg.stale_document(), cfg.capabilities, ConfigCheckMode::File);
    if (!check.ok()) {
        log::warning("DVXAPI: configuration not written: {}", check.summary());
        // The refusal goes through post, so it reaches nothing once this API is gone. No step has
        // been queued at this point, so the logger's configuration is untouched.
        if (fail)
            post([fail, detail = "The configuration was not sent:\n" + check.summary()] {
                fail(detail);
            });
        return;
    }
    std::vector<DvxCmd> steps = write_steps(cfg);
    // Each step is sent only after the one before it was acknowledged, so the
    // index of the step last sent tells how far the logger got.
    auto sending = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::string> step_sections;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The section is taken from the step's reply name, which works because set_step and the
        // flashCfg step use one name for request and reply.
        step_sections.push_back(section_of_request(steps[i].name));
        // The original sender is moved into the wrapper before the wrapper replaces it, and self
        // is passed on because the sender reads its payload from there. Sending a step again
        // stores the same index, so retries do not disturb the count.
        steps[i].cmd = [sending, i, send = std::move(steps[i].cmd)](const DvxCmd& self) {
            sending->store(i);
            send(self);
        };
    }
    // The steps and this callback share ownership of the counter, since both outlive this call; it
    // is atomic because they may run on different threads. If the sequence fails before any step
    // is sent, the counter is still 0 and the report says nothing was written.
    FailCallback report = [fail, sending,
                           step_sections = std::move(step_sections)](const std::string& detail) {
        const std::string state = partial_write_report(step_sections, sending->load());
        log::warning("DVXAPI: configuration write failed: {} {}", detail, state);
        if (fail) fail(detail + "\n\n" + state);
    };
    // The report replaces the caller's fail callback, so a failure is logged even when the caller
    // gave none.
    _queue_multiple(std::move(steps), "setDvxCfg", std::move(win), std::move(report));
}

}  // namespace dravik
