/*
 * Checks that passwords and keys are replaced by asterisks before settings or received lines are
 * written out as text. A parsed document is masked by member, while text that does not parse is
 * scanned for quoted member names followed by a colon. For unreadable input there is also a short
 * description that gives its length and a masked, printable beginning.
 */
#include "core/secret_mask.h"

#include <gtest/gtest.h>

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
    // A matching name is not enough in a parsed document: the "pass" under pids is the number 1
    // and stays.
    for (const char* kept :
         {"\"name\":\"car\"", "\"ssid\":\"pits\"", "\"pass\":1", "\"apnUser\":\"u\""})
        EXPECT_NE(line.find(kept), std::string::npos) << kept;
    EXPECT_EQ(cfg["setConnCfg"]["btCfg"]["pass"], "1234");  // the original is untouched
}

TEST(SecretMask, LineThatIsNotJsonIsMaskedAsText) {
    EXPECT_EQ(mask_secrets_in_line("garbage {"), "garbage {");
    EXPECT_EQ(mask_secrets_in_line(R"({"apnPass":"x"})"), R"({"apnPass":"********"})");
    // The line breaks off inside the password. The rest is masked all the same, and a closing
    // quote is added after the asterisks.
    EXPECT_EQ(mask_secrets_in_line(R"({"wifiCfg":{"password":"wpa-one)"),
              R"({"wifiCfg":{"password":"********")");
}

TEST(SecretMask, TextThatIsNoJsonKeepsOnlyWhatIsNoSecret) {
    struct Case {
        std::string text, masked;
    };
    // Only a member name decides, so "name":"key" stays. Unquoted values such as 99 are masked up
    // to the next comma or brace, an escaped quote does not end a secret, and an object under a
    // secret name is left as it is.
    const Case cases[] = {
        {R"({"ssid":"pits","password":"wpa-one","ch":6})",
         R"({"ssid":"pits","password":"********","ch":6})"},
        {R"({"client":{"password":"wpa-cut)", R"({"client":{"password":"********")"},
        {R"({"btCfg":{"pass" : "1234"}, "apnPass":99, "deviceId":KEY})",
         R"({"btCfg":{"pass" : "********"}, "apnPass":********, "deviceId":********})"},
        {R"({"apiToken":"t","clientSecret":"s","streamKey":"k","name":"key"})",
         R"({"apiToken":"********","clientSecret":"********","streamKey":"********","name":"key"})"},
        {R"({"password":"has \"quotes\" inside","next":1})", R"({"password":"********","next":1})"},
        {R"({"note":"the word password: is no member","x":"a"})",
         R"({"note":"the word password: is no member","x":"a"})"},
        {R"({"password":{"inner":"kept"}})", R"({"password":{"inner":"kept"}})"},
        {R"({"passw)", R"({"passw)"},
        {R"({"password":)", R"({"password":)"},
        {"no quotes at all", "no quotes at all"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets_in_text(c.text), c.masked) << c.text;
}

TEST(SecretMask, UnparsedTextIsDescribedByLengthAndAShortMaskedStart) {
    // The length is that of the whole input, not of the part shown. In the next case the first 16
    // bytes end after "wpa", and masking follows the cut, so the result may be longer than the
    // limit.
    EXPECT_EQ(describe_unparsed(R"({"password":"wpa-one")", 64),
              R"(21 bytes: {"password":"********")");
    // Cut inside the secret: what is shown of it is masked all the same.
    EXPECT_EQ(describe_unparsed(R"({"password":"wpa-one-and-more"})", 16),
              R"(31 bytes: {"password":"********"...)");
    // Bytes that are not printable appear as \x and two hex digits, so a terminal sequence in the
    // input cannot act on the console. The count of 6 is taken before this expansion.
    EXPECT_EQ(describe_unparsed("\x1b[0m\xff\r", 64), R"(6 bytes: \x1b[0m\xff\x0d)");
    EXPECT_EQ(describe_unparsed(std::string(5000, 'x'), 8), "5000 bytes: xxxxxxxx...");
}

}  // namespace
}  // namespace dravik
