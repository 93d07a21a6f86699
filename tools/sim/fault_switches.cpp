/*
 * Lists the active faults as text, one entry for each switch that differs from its default. Each
 * entry is spelt like the command that sets it, such as "delay 250" or "loader corrupt on", so it
 * can be typed back. A new switch needs a line here, or it stays hidden from "faults".
 */
#include "sim/fault_switches.h"

namespace dravik::sim {

std::vector<std::string> FaultSwitches::describe() const {
    std::vector<std::string> out;
    // The set yields names sorted and without duplicates, whatever order they were added in.
    for (const auto& name : ignored) out.push_back("ignore " + name);
    if (mute) out.push_back("mute");
    if (reply_delay_ms > 0) out.push_back("delay " + std::to_string(reply_delay_ms));
    if (truncate_replies > 0) out.push_back("truncate " + std::to_string(truncate_replies));
    if (bad_samples == BadSamples::extra) out.push_back("badsamples extra");
    if (bad_samples == BadSamples::missing) out.push_back("badsamples missing");
    if (loader_lose_responses > 0)
        out.push_back("loader lose " + std::to_string(loader_lose_responses));
    // Tests whether a code is present, not its value.
    if (loader_flash_error)
        out.push_back("loader flash-error " + std::to_string(*loader_flash_error));
    if (loader_refuse_verify) out.push_back("loader refuse-verify on");
    if (loader_no_version) out.push_back("loader no-version on");
    if (loader_corrupt) out.push_back("loader corrupt on");
    if (loader_refuse_run) out.push_back("loader refuse-run on");
    if (loader_garble > 0) out.push_back("loader garble " + std::to_string(loader_garble));
    if (loader_wrong_reply > 0)
        out.push_back("loader wrong-reply " + std::to_string(loader_wrong_reply));
    return out;
}

}  // namespace dravik::sim
