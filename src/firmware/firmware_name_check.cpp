/*
 * Compares the model name with the file name after reducing both to letters and digits, so "DL-70"
 * is found in "fw_DL_70.hex", cleaned to "fwDL70hex".
 */
#include "firmware/firmware_name_check.h"

#include <filesystem>

namespace dravik::firmware {

std::string alnum_only(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    return out;
}

FirmwareNameCheck check_firmware_file_name(const std::string& model_name,
                                           const std::string& file_path) {
    const std::string model = alnum_only(model_name);
    if (model.empty()) return FirmwareNameCheck::unknown_model;
    // Only the last path component counts, so a folder named after the model cannot make a file
    // fit.
    const std::string base = alnum_only(std::filesystem::path(file_path).filename().string());
    return base.find(model) != std::string::npos ? FirmwareNameCheck::compatible
                                                 : FirmwareNameCheck::incompatible;
}

}  // namespace dravik::firmware
