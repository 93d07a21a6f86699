#pragma once
// What the screen tests against the local cloud service share: a window
// holding one widget, the GUI clock run until something happened, a log-in
// and a shared preset at the service, the open in-window dialog showing a
// text, and a port nobody listens on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/connection_params.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "gui_test_app.h"
#include "support/cloud_process.h"
#include "support/test_support.h"
#include "ui/foundation/popup.h"

namespace dravik::test {

// Runs the GUI clock (where cloud answers land) until done, 10 s at most.
inline bool pump(const std::function<bool()>& done) { return wait_for(done, 10000, &gui_clock()); }

// A window of that size holding the widget.
struct WidgetHost {
    QWidget window;
    explicit WidgetHost(QWidget* content, QSize size = {1024, 576}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        content->setParent(&window);
        layout->addWidget(content);
        window.resize(size);
        window.show();
        QApplication::processEvents();
    }
};

// The demo service's user, logged in by the password grant.
inline std::shared_ptr<VantorAPI> cloud_log_in(const std::string& user,
                                               const std::string& password = "dravik-demo") {
    std::optional<VantorToken> token;
    VantorCallbacks c;
    c.success = [&](const VantorResult& r) { token = r.token; };
    c.failure = [&](const VantorFailure& f) {
        ADD_FAILURE() << f.message;
        token = VantorToken{};
    };
    vantor_login(gui_clock(), user, password, c);
    EXPECT_TRUE(pump([&] { return token.has_value(); }));
    return std::make_shared<VantorAPI>(token.value_or(VantorToken{}), gui_clock());
}

// A public preset of the type at the service.
inline void share_preset(VantorAPI& api, const std::string& name, const std::string& data,
                         const std::string& type = "dvk_dash", const std::string& notes = "") {
    bool done = false;
    VantorCallbacks c;
    c.success = [&](const VantorResult&) { done = true; };
    c.redirect = [&](const VantorRedirect&, const VantorData&) { done = true; };
    c.failure = [&](const VantorFailure& f) {
        ADD_FAILURE() << f.message;
        done = true;
    };
    api.presets.create({{"name", name},
                        {"notes", notes},
                        {"preset_data", data},
                        {"type", type},
                        {"private", "False"}},
                       c);
    EXPECT_TRUE(pump([&] { return done; }));
}

// The user's own presets of a type whose names hold the search text, as the service lists them.
inline std::vector<VantorRecord> my_presets(VantorAPI& api, const std::string& type,
                                            const std::string& search) {
    std::optional<VantorPagedResponse> mine;
    VantorCallbacks c;
    c.success = [&](const VantorResult& r) { mine = r.page.value_or(VantorPagedResponse{}); };
    c.failure = [&](const VantorFailure& f) {
        ADD_FAILURE() << f.message;
        mine = VantorPagedResponse{};
    };
    VantorListOptions options;
    options.params = {{"type", type}, {"search", search}};
    api.presets.list_my(options, c);
    EXPECT_TRUE(pump([&] { return mine.has_value(); }));
    return mine ? mine->payload : std::vector<VantorRecord>{};
}

// The open in-window dialog whose title or one of whose labels reads the text.
inline ui::Popup* popup_with(QWidget& window, const QString& text) {
    for (auto* p : window.window()->findChildren<ui::Popup*>()) {
        if (!p->isVisible()) continue;
        if (p->title_label()->text() == text) return p;
        for (auto* label : p->card()->findChildren<QLabel*>())
            if (label->text() == text) return p;
    }
    return nullptr;
}

// A port nobody listens on right now (the OS gave it out and it was closed).
inline int unused_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A test suite sharing one dravik-cloud process, registered as the
// application's service before each test (a test may point it elsewhere).
class CloudSuite : public ::testing::Test {
  protected:
    static void start_cloud() {
        gui_app();
        dir_ = std::make_unique<TempDir>();
        cloud_ = std::make_unique<CloudProcess>(dir_->path());
        use_cloud();
    }
    static void TearDownTestSuite() {
        unregister_vantor_application();
        cloud_.reset();
        dir_.reset();
    }
    static void use_cloud() {
        register_vantor_application(ConnectionParams::development().app_id, "", cloud_->base());
    }
    void SetUp() override {
        use_cloud();
        cloud_->control("clear");
    }
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<CloudProcess> cloud_;
};

}  // namespace dravik::test
