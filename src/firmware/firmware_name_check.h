#pragma once
// Whether a firmware file is meant for the connected logger: the model name
// and the file's base name, each with every character that is not an ASCII
// letter or digit removed; the file fits when the cleaned model name occurs
// in the cleaned file name (letter case counts).
#include <string>

namespace dravik::firmware {

enum class FirmwareNameCheck { compatible, incompatible, unknown_model };

// `model_name` is the logger's friendly name; empty when no logger was
// identified. A name that cleans to nothing counts as unknown, since it
// would otherwise match every file.
FirmwareNameCheck check_firmware_file_name(const std::string& model_name,
                                           const std::string& file_path);

// Keeps only ASCII letters and digits.
std::string alnum_only(const std::string& text);

}  // namespace dravik::firmware
