/*
 * Checks the sign-in screen's helpers as plain functions, without a window: the sign-up address,
 * the message for an empty field and the dialog's measurements. Each check goes through a table or
 * a literal call, with no state carried between them.
 */
#include "app/login_flow.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// The scheme is matched without regard to case but returned as typed, a trailing slash is not
// doubled, and a scheme without a host gives no address.
TEST(LoginFlow, SignUpOpensOnlyWebAddresses) {
    struct Case {
        const char* base;
        std::optional<std::string> page;
    } cases[] = {
        {"http://127.0.0.1:3000", "http://127.0.0.1:3000/users/sign_up"},
        {"https://cloud.example/", "https://cloud.example/users/sign_up"},
        {"HTTPS://cloud.example", "HTTPS://cloud.example/users/sign_up"},
        {"file:///etc", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://host", std::nullopt},
        {"http://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sign_up_address(c.base), c.page) << c.base;
}

TEST(LoginFlow, FieldErrorsAndDialogSize) {
    EXPECT_EQ(login_field_error("", EMAIL_REQUIRED), "Email is required");
    EXPECT_EQ(login_field_error("a", EMAIL_REQUIRED), "");
    // The dialog is 48 wider than its content. At 600 by 300, 95 % gives 570 and 285, so the
    // content is 570 - 48 = 522 by 285 - 110 = 175. At 40 by 40 the content stops at 0, which
    // leaves the 48.
    struct Case {
        int w, h, dialog, content_w, content_h;
    } cases[] = {
        {1024, 576, 648, 600, 250},  // landscape: 600 by 250
        {800, 480, 648, 600, 250},
        {600, 300, 570, 522, 175},  // 95 % of the width; 95 % of the height less 110
        {400, 900, 380, 332, 500},  // portrait: 400 by 500, narrowed
        {600, 1200, 448, 400, 500},
        {40, 40, 48, 0, 0},  // never negative
    };
    for (const auto& c : cases) {
        const auto s = login_dialog_size(c.w, c.h);
        EXPECT_EQ(s.dialog_width, c.dialog) << c.w << "x" << c.h;
        EXPECT_EQ(s.content_width, c.content_w) << c.w << "x" << c.h;
        EXPECT_EQ(s.content_height, c.content_h) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace dravik
