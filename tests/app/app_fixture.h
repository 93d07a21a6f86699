#pragma once
// What the application tests share: a Qt application, info-level log lines
// kept for test::logged, a temporary folder, a manual clock and the
// application under test, whose workers stop after each test before the
// cloud registration is undone.
#include <gtest/gtest.h>

#include <memory>

#include "app/dravik_app.h"
#include "cloud/vantor_application.h"
#include "core/logging.h"
#include "support/test_support.h"

namespace dravik::test {

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_qt_app();
        log::set_level(log::Level::info);
        log::clear_recent();
    }
    void TearDown() override {
        if (app) app->stop_workers();
        app.reset();
        unregister_vantor_application();
        log::set_level(log::Level::error);
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<DravikApp> app;
};

}  // namespace dravik::test
