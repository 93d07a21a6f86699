/*
 * Maps each screen name to a function that builds the screen under the kit's parent and ties its
 * callbacks to application calls. The kit is a short-lived local of the caller, so the callbacks
 * capture the application it refers to and not the kit; the application must therefore outlive the
 * screens. User actions flow out through these callbacks, and a change of view goes through
 * switchMainView(). The two kit builders at the end collect the same kind of pointers and
 * callbacks for the configuration editors and the setup wizard.
 */
#include "ui/shell/screen_factories.h"

#include "app/dravik_app.h"
#include "cloud/vantor_application.h"
#include "ui/analysis/analysis_view.h"
#include "ui/config/config_view.h"
#include "ui/config/firmware_update_view.h"
#include "ui/dashboard/dashboard_view.h"
#include "ui/presets/preset_screens.h"
#include "ui/setup/setup_view.h"
#include "ui/shell/home_view.h"
#include "ui/status/status_view.h"
#include "ui/tracks/track_collection_screen.h"
#include "ui/tracks/track_select_screen.h"
#include "ui/vantor/login_screen.h"

namespace dravik::ui {

namespace {

Screen* make_home(ScreenKit& kit) {
    auto* home = new HomeView(kit.parent);
    DravikApp& app = kit.app;
    // The button's view name goes to the application, which raises the show event the window
    // answers. The page does not switch the stack itself.
    home->on_select_view = [&app](const std::string& name) { app.switchMainView(name); };
    return home;
}

// Settings, data bus and managers are lent, not handed over: the dashboard gets references or
// pointers to the application's own objects.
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
    // The link is fetched from the application at each send, so the closure holds no connection
    // state of its own.
    links.send_to_device = [&app](const Message& m) { app.dvx_api().send_api_msg(m); };
    links.cloud = &app.telemetry_manager();
    links.send_to_cloud = [&app](const Message& m) { app.telemetry_manager().send_api_msg(m); };
    // A function instead of a flag: the dashboard gets the state at the moment it asks, not the
    // one from when it was built.
    links.device_connected = [&app] { return app.dvx_api().connected(); };
    links.status_pump = &app.status_pump();
    links.device_api = &app.dvx_api();
    links.link_lost = &app.on_link_lost;
    dash->set_links(std::move(links));
    dash->set_preset_manager(&app.preset_manager());
    dash->on_login_request = [&app] { app.on_login_request(); };
    return dash;
}

Screen* make_analysis(ScreenKit& kit) {
    DravikApp& app = kit.app;
    // These values are matched by position, so their order must follow the declaration of
    // AnalysisViewParts. The two system channel entries are separate: the channel set itself and
    // the directory it was loaded with.
    AnalysisViewParts parts{app.datastore(),
                            app.prefs(),
                            app.settings().systemChannels,
                            &app.track_manager(),
                            &app.session_recorder(),
                            &app.preset_manager(),
                            app.settings().systemChannels.base_dir};
    auto* view = new AnalysisView(std::move(parts), kit.parent);
    view->on_login_request = [&app] { app.on_login_request(); };
    return view;
}

// The log-in as a full page. It reports to the same two application calls as the window's log-in
// dialog, but a page must be replaced by another view when done, so on_done goes to "home".
Screen* make_login(ScreenKit& kit) {
    auto* screen = new LoginScreen(kit.parent);
    DravikApp& app = kit.app;
    screen->on_login = [&app](const std::string& token, const std::string& type,
                              const std::string& created) { app.on_login(token, type, created); };
    screen->on_cancel = [&app] { app.on_login_cancel(); };
    screen->on_done = [&app] { app.switchMainView("home"); };
    return screen;
}

Screen* make_status(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* screen = new StatusView(&app.track_manager(), &app.status_pump(), kit.parent);
    screen->set_vantor(app.vantor());
    screen->on_login_request = [&app] { app.on_login_request(); };
    screen->on_logout_request = [&app] { app.on_logout_request(); };
    return screen;
}

// The track list is passed as an address inside the application's own configuration. Reading and
// writing carry no data in their callbacks; the application works on its side of that
// configuration.
Screen* make_tracks(ScreenKit& kit) {
    auto* screen = new TrackCollectionScreen(kit.parent);
    DravikApp& app = kit.app;
    screen->set_track_manager(&app.track_manager());
    screen->show_track_db(&app.dvx_config().trackDb);
    screen->on_read = [&app] { app.on_read_config(); };
    screen->on_write = [&app] { app.on_write_config(); };
    return screen;
}

Screen* make_track_select(ScreenKit& kit) {
    auto* screen = new TrackSelectScreen(kit.parent);
    // The update handler is called by hand to feed in the tracks known now, instead of waiting for
    // the next update.
    screen->on_tracks_updated(kit.app.track_manager());
    return screen;
}

Screen* make_presets(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* screen = new PresetBrowserScreen(&app.preset_manager(), app.vantor(), kit.parent);
    screen->view()->on_login_request = [&app] { app.on_login_request(); };
    // The library may finish loading while the screen is shown.
    screen->keep_subscription(app.on_presets_updated.subscribe_scoped(
        [view = screen->view()](PresetManager&) { view->show_system_presets(); }));
    return screen;
}

// Saves the dashboard's first page, as the dashboard's "Save" saves the page shown.
Screen* make_preset_save(ScreenKit& kit) {
    DravikApp& app = kit.app;
    // An empty object stands when the section is missing, of another type or empty; begin() must
    // not be read on an empty one. A nlohmann::json object sorts its keys as text, so the first
    // page is the one with the lowest key: "10" comes before "2". The page is read when the screen
    // is built, not when it is saved.
    nlohmann::json page = nlohmann::json::object();
    const auto pages = app.prefs().get_pref_section("dashboard");
    if (pages.is_object() && !pages.empty()) page = pages.begin().value();
    auto* screen = new PresetSaveScreen(app.vantor(), page, kit.parent);
    screen->view()->set_prefs(&app.prefs());
    screen->view()->on_login_request = [&app] { app.on_login_request(); };
    return screen;
}

Screen* make_preset_manage(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* screen = new PresetManageScreen(app.vantor(), kit.parent);
    // The view gets the preferences after construction, as the save screen's view does, while the
    // constructor takes just the account object and the parent.
    screen->view()->set_prefs(&app.prefs());
    screen->view()->on_login_request = [&app] { app.on_login_request(); };
    return screen;
}

// The function passed to the constructor only says that the link is not wireless. It does not test
// for a connection, unlike wired_link in setup_kit().
Screen* make_config(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* screen = new ConfigView(
        app.dvx_config(), app.prefs(), app.settings().base_dir,
        [&app] { return !app.dvx_api().is_wireless_connection(); }, kit.parent);
    screen->on_read_config = [&app] { app.on_read_config(); };
    screen->on_write_config = [&app] { app.on_write_config(); };
    // The configuration argument is dropped because the application's handler takes none.
    screen->on_load_config = [&app](DvxConfig&) { app.on_load_config(); };
    screen->on_show_main_view = [&app](const std::string& name) { app.switchMainView(name); };
    screen->set_editor_kit(config_editor_kit(app));
    return screen;
}

Screen* make_firmware(ScreenKit& kit) {
    DravikApp& app = kit.app;
    // The job belongs to the application, not to this screen. The window asks the same job whether
    // it is running before it lets itself be closed.
    auto* screen =
        new FirmwareScreen(&app.dvx_api(), &app.prefs(), &app.firmware_job(), kit.parent);
    // A configuration that has not been loaded is held back, so the screen does not take default
    // values for the logger's.
    if (app.dvx_config().loaded) screen->on_config_updated(app.dvx_config());
    return screen;
}

Screen* make_setup(ScreenKit& kit) {
    DravikApp& app = kit.app;
    auto* screen = new SetupView(setup_kit(app), kit.parent);
    screen->on_setup_complete = [&app] { app.on_setup_complete(); };
    screen->on_login_request = [&app] { app.on_login_request(); };
    return screen;
}

}  // namespace

// Returned by value, but its pointers lead to the application's own objects, so a copy of the kit
// still works on the same data. The application must outlive each copy.
ConfigEditorKit config_editor_kit(DravikApp& app) {
    ConfigEditorKit editors;
    editors.channels = &app.settings().runtimeChannels;
    editors.data_bus = &app.data_bus();
    editors.vantor = app.vantor();
    editors.presets = &app.preset_manager();
    editors.on_login_request = [&app] { app.on_login_request(); };
    editors.calibrate_imu = [&app](std::function<void()> win,
                                   std::function<void(const std::string&)> fail) {
        // Both outcomes are moved on to the application, which from then on holds the caller's
        // callbacks.
        app.calibrate_imu(std::move(win), std::move(fail));
    };
    editors.read_section = [&app](const std::string& key, std::function<void()> win,
                                  std::function<void(const std::string&)> fail) {
        app.read_config_section(key, std::move(win), std::move(fail));
    };
    editors.device = &app.dvx_api();
    editors.firmware_job = &app.firmware_job();
    editors.tracks = &app.track_manager();
    editors.status_pump = &app.status_pump();
    // An editor's notice takes the application's event, so it appears in the window's notice label
    // like any other.
    editors.notice = [&app](const std::string& text) { app.on_notice.emit(text); };
    return editors;
}

SetupKit setup_kit(DravikApp& app) {
    SetupKit setup;
    setup.config = &app.dvx_config();
    setup.prefs = &app.prefs();
    setup.tracks = &app.track_manager();
    setup.presets = &app.preset_manager();
    setup.base_dir = app.settings().base_dir;
    // Worked out once, here: a later change of the API address does not reach a kit already made.
    // The functions below ask the application at each call instead.
    setup.cloud_site = cloud_base_url(app.connection_params().api_uri);
    setup.connected = [&app] { return app.dvx_api().connected(); };
    setup.wired_link = [&app] {
        // Both tests are needed, because a link that is not wireless may simply be absent.
        return app.dvx_api().connected() && !app.dvx_api().is_wireless_connection();
    };
    setup.connected_model = [&app] {
        const auto version = app.dvx_api().connected_version();
        // An empty name means that no version is known for the connected device.
        return version ? version->name : std::string();
    };
    setup.write_config = [&app](std::function<void()> win,
                                std::function<void(const std::string&)> fail) {
        app.write_config(std::move(win), std::move(fail));
    };
    return setup;
}

const std::map<std::string, ScreenFactory>& screen_factories() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The keys must equal the names passed to switchMainView(), such as "home". A std::map
    // is walked in key order, so "analysis" is registered first, whatever the order written here.
    static const std::map<std::string, ScreenFactory> factories = {
        {"home", make_home},
        {"config", make_config},
        {"dash", make_dashboard},
        {"analysis", make_analysis},
        {"login", make_login},
        {"status", make_status},
        {"setup", make_setup},
        {"tracks", make_tracks},
        {"presets", make_presets},
        {"preset-save", make_preset_save},
        {"preset-manage", make_preset_manage},
        {"track-select", make_track_select},
        {"firmware", make_firmware},
    };
    return factories;
}

}  // namespace dravik::ui
