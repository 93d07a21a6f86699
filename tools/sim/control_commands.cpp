/*
 * Turns one line of text into a change of the device's fault switches or a call on the device, and
 * returns one answer line without a newline. execute() splits the line into words and goes down a
 * chain of tests; the first branch whose command word and argument check both fit handles the
 * line. Some branches answer bad arguments with their own usage text, while others simply do not
 * match, so the line falls through to the final "unknown command" answer. Free text for alerts and
 * log lines is cut from the original line, because splitting loses its spacing.
 */
#include "sim/control_commands.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/logging.h"
#include "sim/sim_device.h"

namespace dravik::sim {
namespace {

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The whole word must be a decimal number within min and max, both included. The pointer check
// refuses trailing characters, so "12x" fails although from_chars reads 12 from it.
bool to_int(const std::string& text, long long min, long long max, long long& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= min && out <= max;
}

// The text after the first `skip` words of a line, as typed.
std::string rest_of(const std::string& line, std::size_t skip) {
    // Each round steps over blanks and then over one word. For "alert  Oil  hot" and skip 1, pos
    // goes 0, 5, then 7 after the loop, which gives "Oil  hot" with its inner spaces kept.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < skip; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) return "";
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return "";
    }
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return "";
    // Cuts trailing blanks and the carriage return of a line that ended in CR LF.
    const auto end = line.find_last_not_of(" \t\r\n");
    return line.substr(pos, end - pos + 1);
}

bool on_off(const std::string& word, bool& out) {
    if (word == "on")
        out = true;
    else if (word == "off")
        out = false;
    else
        return false;
    return true;
}

}  // namespace

std::string ControlCommands::execute(const std::string& line) {
    const auto w = split(line);
    // A blank line still gets an answer, so a client can count on one answer per line.
    if (w.empty()) return "OK";
    const std::string& cmd = w[0];
    FaultSwitches& f = device_.faults();
    long long n = 0;
    // Puts the optional count into n: the fallback when no argument is given, otherwise a number
    // from 0 to 1000000. A bad number makes it return false, so the branch that called it is
    // passed over and the line ends as an unknown command.
    auto count_arg = [&](long long fallback) -> bool {
        if (w.size() < 2) {
            n = fallback;
            return true;
        }
        return to_int(w[1], 0, 1000000, n);
    };

    if (cmd == "help") return "OK see dravik-sim --help for the command list";
    if (cmd == "quit" || cmd == "exit") {
        // The callback runs before the answer is handed back, so it has to return for "OK bye" to
        // reach the sender.
        if (on_quit) on_quit();
        return "OK bye";
    }
    if (cmd == "status") {
        const LapStats& lap = device_.lap_timer().stats();
        const char* mode = device_.mode() == SimDevice::Mode::logger       ? "logger"
                           : device_.mode() == SimDevice::Mode::bootloader ? "bootloader"
                                                                           : "restarting";
        char text[256];
        // Times are kept in milliseconds and shown in seconds, and speed goes from m/s to km/h: 50
        // m/s prints as 180.0. snprintf cuts the text at 255 characters if it is longer.
        std::snprintf(
            text, sizeof text,
            "OK mode=%s firmware=%s uptime=%.2f links=%zu logging=%d laps=%d best=%.3f speed=%.1f",
            mode, device_.identity().firmware.text().c_str(), device_.uptime_ms() / 1000.0,
            device_.link_count(), device_.logging() ? 1 : 0, lap.lap_count,
            lap.best_lap_ms / 1000.0, device_.car().state().speed_mps * 3.6);
        return text;
    }
    if (cmd == "faults") {
        std::string out = "OK";
        for (const auto& d : f.describe()) out += " [" + d + "]";
        return out;
    }
    if (cmd == "clear") {
        f.clear();
        return "OK all faults off";
    }
    if (cmd == "ignore" && w.size() == 2) {
        // The name is not checked against any list; "faults" shows it as it was typed.
        f.ignored.insert(w[1]);
        return "OK ignoring " + w[1];
    }
    if (cmd == "unignore" && w.size() == 2) {
        if (w[1] == "all")
            f.ignored.clear();
        else
            f.ignored.erase(w[1]);
        return "OK";
    }
    if (cmd == "delay" && w.size() == 2 && to_int(w[1], 0, 600000, n)) {
        f.reply_delay_ms = static_cast<int>(n);
        return "OK replies " + std::to_string(n) + " ms late";
    }
    // "truncate" alone means one reply, and "truncate 0" turns the fault off again.
    if (cmd == "truncate" && count_arg(1)) {
        f.truncate_replies = static_cast<int>(n);
        return "OK";
    }
    if (cmd == "garbage" && count_arg(1)) {
        device_.send_garbage(static_cast<int>(n));
        return "OK";
    }
    if (cmd == "drop") {
        device_.drop_links();
        return "OK";
    }
    if (cmd == "mute") {
        f.mute = true;
        return "OK muted";
    }
    if (cmd == "unmute") {
        f.mute = false;
        return "OK";
    }
    if (cmd == "badsamples" && w.size() == 2) {
        if (w[1] == "extra")
            f.bad_samples = FaultSwitches::BadSamples::extra;
        else if (w[1] == "missing")
            f.bad_samples = FaultSwitches::BadSamples::missing;
        else if (w[1] == "off")
            f.bad_samples = FaultSwitches::BadSamples::off;
        else
            return "ERR badsamples extra|missing|off";
        return "OK";
    }
    if ((cmd == "alert" || cmd == "alert!") && w.size() >= 2) {
        // Takes the text from the line, not from w, so that runs of spaces survive. The two
        // spellings differ only in the last argument, 1 for "alert!" and 0 for "alert".
        device_.send_alert(rest_of(line, 1), cmd == "alert!" ? 1 : 0);
        return "OK";
    }
    if (cmd == "button" && (w.size() == 2 || w.size() == 3)) {
        // The state may be left out: "button 3" sends state 1, "button 3 0" sends state 0.
        long long id = 0, state = 1;
        if (!to_int(w[1], 0, 255, id) || (w.size() == 3 && !to_int(w[2], 0, 1, state))) {
            return "ERR button ID [STATE]";
        }
        device_.send_button(static_cast<int>(id), static_cast<int>(state));
        return "OK";
    }
    if (cmd == "log" && w.size() >= 2) {
        long long level = 6;
        std::size_t skip = 1;
        // A first word can be the level only when text follows it. "log 3 boot ok" logs "boot ok"
        // at level 3, while "log 3" logs the text "3" at the default level 6.
        if (w.size() >= 3 && to_int(w[1], 0, 8, level)) skip = 2;
        device_.log_line(static_cast<int>(level), rest_of(line, skip));
        return "OK";
    }
    if (cmd == "logging" && w.size() == 2 && (w[1] == "start" || w[1] == "stop")) {
        if (w[1] == "start")
            device_.start_logging(true);
        else
            device_.stop_logging(true);
        return "OK";
    }
    if (cmd == "car" && w.size() == 2 && (w[1] == "stop" || w[1] == "go")) {
        device_.car().set_driving(w[1] == "go");
        return "OK";
    }
    if (cmd == "reset" && (w.size() == 1 || (w.size() == 2 && w[1] == "loader"))) {
        // The condition above lets a second word through only if it is "loader", so the word count
        // alone tells the two resets apart.
        device_.request_reset(w.size() == 2, 0);
        return "OK";
    }
    if (cmd == "firmware" && w.size() == 2) {
        FirmwareVersion v;
        // Parsed into a local first, so a malformed version never reaches the device.
        if (!FirmwareVersion::parse(w[1], v)) return "ERR firmware X.Y.Z";
        device_.set_next_firmware(v);
        return "OK";
    }
    if (cmd == "loader" && w.size() >= 2) {
        const std::string& what = w[1];
        bool on = false;
        if (what == "lose") {
            n = 1;
            if (w.size() == 3 && !to_int(w[2], 0, 1000, n)) return "ERR loader lose [N]";
            f.loader_lose_responses = static_cast<int>(n);
            return "OK";
        }
        if (what == "garble" || what == "wrong-reply") {
            n = 1;
            if (w.size() == 3 && !to_int(w[2], 0, 1000, n)) return "ERR loader " + what + " [N]";
            (what == "garble" ? f.loader_garble : f.loader_wrong_reply) = static_cast<int>(n);
            return "OK";
        }
        // The upper limit is the largest 32-bit value, which is why n is a long long and the cast
        // below loses nothing. Codes are decimal: "0x10" is refused and gets the usage text.
        if (what == "flash-error" && w.size() == 3 && to_int(w[2], 1, 0xFFFFFFFFll, n)) {
            f.loader_flash_error = static_cast<std::uint32_t>(n);
            return "OK";
        }
        // The switch word is checked before the fault name, so "loader foo on" is answered as an
        // unknown fault and "loader foo" with the usage text.
        if (w.size() == 3 && on_off(w[2], on)) {
            if (what == "refuse-verify")
                f.loader_refuse_verify = on;
            else if (what == "no-version")
                f.loader_no_version = on;
            else if (what == "corrupt")
                f.loader_corrupt = on;
            else if (what == "refuse-run")
                f.loader_refuse_run = on;
            else
                return "ERR unknown loader fault " + what;
            return "OK";
        }
        return "ERR loader lose|garble|wrong-reply [N] | flash-error CODE | "
               "refuse-verify|refuse-run|no-version|corrupt on|off";
    }
    // Also reached by known commands whose arguments did not fit, such as "delay abc".
    return "ERR unknown command: " + line;
}

}  // namespace dravik::sim
