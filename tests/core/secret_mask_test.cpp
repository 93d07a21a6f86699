#include <gtest/gtest.h>

#include "core/secret_mask.h"

namespace dravik {
namespace {

TEST(SecretMask, MasksEverySecretMemberAndNothingElse) {
    const auto cfg = nlohmann::ordered_json::parse(R"({"setConnCfg": {
        "btCfg": {"btEn": 1, "pass": "1234", "name": "car"},
        "cellCfg": {"apnHost": "h", "apnUser": "u", "apnPass": "secretapn"},
        "telCfg": {"deviceId": "STREAMKEY", "bgStream": 1}},
      "wifiCfg": {"client": {"ssid": "pits", "password": "wpa-one"}, "ap": {"password": "wpa-two"}},
      "obd2Cfg": {"pids": [{"pid": 12, "pass": 1}]}})");
    const std::string line = masked_dump(cfg);
    for (const char* secret : {"1234", "secretapn", "STREAMKEY", "wpa-one", "wpa-two"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    for (const char* kept : {"\"name\":\"car\"", "\"ssid\":\"pits\"", "\"pass\":1", "\"apnUser\":\"u\""})
        EXPECT_NE(line.find(kept), std::string::npos) << kept;
    EXPECT_EQ(cfg["setConnCfg"]["btCfg"]["pass"], "1234");  // the original is untouched
}

TEST(SecretMask, LineThatIsNotJsonIsUnchanged) {
    EXPECT_EQ(mask_secrets_in_line("garbage {"), "garbage {");
    EXPECT_EQ(mask_secrets_in_line(R"({"apnPass":"x"})"), R"({"apnPass":"********"})");
}

}  // namespace
}  // namespace dravik
