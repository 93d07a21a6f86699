#include "ui/shell/screen_factories.h"

#include "app/dravik_app.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/shell/home_view.h"

namespace dravik::ui {

namespace {

Screen* make_home(ScreenKit& kit) {
    auto* home = new HomeView(kit.parent);
    DravikApp& app = kit.app;
    home->on_select_view = [&app](const std::string& name) { app.switchMainView(name); };
    return home;
}

Screen* make_dashboard(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* dash =
        new DashboardView(app.data_bus(), app.prefs(), app.settings().systemChannels,
                          &app.track_manager(), app.settings().systemChannels.base_dir, kit.parent);
    // The logger's buttons and text alerts, and the cloud's, reach the
    // dashboard through the dispatcher both links feed.
    DashboardLinks links;
    links.dispatcher = &ApiDispatcher::get_instance();
    links.device = &app.dvx_api();
    links.send_to_device = [&app](const Message& m) { app.dvx_api().send_api_msg(m); };
    links.cloud = &app.telemetry_manager();
    links.send_to_cloud = [&app](const Message& m) { app.telemetry_manager().send_api_msg(m); };
    links.device_connected = [&app] { return app.dvx_api().connected(); };
    links.status_pump = &app.status_pump();
    links.device_api = &app.dvx_api();
    links.link_lost = &app.on_link_lost;
    dash->set_links(std::move(links));
    return dash;
}

}  // namespace

const std::map<std::string, ScreenFactory>& screen_factories() {
    static const std::map<std::string, ScreenFactory> factories = {
        {"home", make_home},
        {"dash", make_dashboard},
    };
    return factories;
}

}  // namespace dravik::ui
