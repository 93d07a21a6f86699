// The controller's main views (registry, start-up view, keys, menu) and its
// configuration flows (read, write, file load), without widgets.
#include <ctime>

#include "app/dravik_app.h"
#include "app/screen_table.h"
#include "config/config_backups.h"
#include "config/config_changes.h"
#include "core/logging.h"

namespace dravik {

// Registering a name again replaces its builder, but a view already built stays until the
// registration ends.
Subscription DravikApp::register_view(const std::string& name, ViewBuilder builder) {
    if (!find_screen(name)) {
        log::error("DravikApp: {} is not in the screen table; not registered", name);
        return {};
    }
    view_builders_[name] = std::move(builder);
    // Guarded: a registration that outlives the controller ends nothing.
    return Subscription::ending_with(guard_.wrap([this, name] {
        view_builders_.erase(name);
        mainViews_.erase(name);
        // Without this, current_view() would go on naming a view that no longer exists, and
        // handle_key would still take the home page as shown.
        if (current_view_ == name) current_view_.clear();
    }));
}

AppView* DravikApp::main_view(const std::string& name) const {
    // Looked up with find, since operator[] would add an empty entry for a name that was never
    // built.
    const auto it = mainViews_.find(name);
    return it == mainViews_.end() ? nullptr : it->second.get();
}

void DravikApp::switchMainView(const std::string& name) {
    on_close_drawer.emit();
    // The timer's id is not kept, so a second switch does not cancel the first: two requests 100
    // ms apart show both views in turn, and the later one stays.
    clock_.schedule_once(VIEW_SWITCH_DELAY_MS, [this, name] { show_view(name); });
}

// Looks for a built view first, then for a builder. The view is stored and subscribed once, when
// built; later calls only show it again.
void DravikApp::show_view(const std::string& name) {
    AppView* view = main_view(name);
    if (!view) {
        const auto entry = view_builders_.find(name);
        if (entry == view_builders_.end()) {
            log::warning("DravikApp: no view named {}", name);
            // The test against VIEW_HOME ends the recursion when home itself has no builder.
            if (name != VIEW_HOME && view_builders_.count(VIEW_HOME)) show_view(VIEW_HOME);
            return;
        }
        auto built = entry->second();
        // A builder that returns null changes nothing: the current view stays, and the next
        // request tries the builder again.
        if (!built) {
            log::error("DravikApp: could not build the view {}", name);
            return;
        }
        // Taken before the move below, which leaves built empty.
        view = built.get();
        mainViews_[name] = std::move(built);
        // The view leaves these lists when it goes.
        const unsigned roles = find_screen(name)->roles;
        // The view keeps its own subscriptions, so the bare pointer in the listener lists does not
        // outlast it. The row exists, because register_view refuses names without one.
        if (roles & VIEW_ROLE_CONFIG_LISTENER) view->keep_subscription(add_config_listener(view));
        if (roles & VIEW_ROLE_TRACKS_LISTENER)
            view->keep_subscription(tracks_listeners_.add(
                [view](TrackManager& manager) { view->on_tracks_updated(manager); }));
        // A view built after the log-in has missed the on_vantor event, so it gets the current
        // client here.
        if (vantor_) view->set_vantor(vantor_);
        // Built while no live metadata flows, it starts from the configuration's channels.
        if (roles & VIEW_ROLE_META_LISTENER && !data_bus_pump_.is_running())
            view->on_meta(config_.get_channel_metas());
    }
    // Set before the event, so a listener that asks for current_view() while the view is being
    // shown already gets the new name.
    current_view_ = name;
    on_show_view.emit(name, *view);
    data_bus_pump_.on_view_change(name);
}

// The listener is not owned: whoever adds it must end the subscription before the listener is
// destroyed.
Subscription DravikApp::add_config_listener(ConfigListener* listener) {
    return config_listeners_.add([listener](ConfigChange change, DvxConfig& config) {
        if (change == ConfigChange::updated)
            listener->on_config_updated(config);
        else
            listener->on_config_written(config);
    });
}

std::string DravikApp::preferred_view() {
    const ScreenRow* row = screen_for_startup_choice(prefs().get(prefs::kStartupScreen));
    // A row alone is not enough: without a registered builder the choice falls back to home.
    return row && view_registered(row->name) ? row->name : VIEW_HOME;
}

void DravikApp::show_startup_view() {
    const std::string setup = prefs().get(prefs::kSetupEnabled);
    // The flag is text and three spellings count as on; any other value, such as "0" or an empty
    // string, leads to the preferred view.
    show_view(setup == "1" || setup == "True" || setup == "true" ? VIEW_SETUP : preferred_view());
}

bool DravikApp::handle_key(const std::string& key, bool ctrl) {
    // Comes before the other tests, so escape leads home from any view, with or without ctrl.
    if (key == "escape") {
        switchMainView(VIEW_HOME);
        return true;
    }
    if (current_view_ != VIEW_HOME) return false;
    // This branch returns in either case, so ctrl with a view's key never opens that view.
    if (ctrl) {
        if (key != "q") return false;
        on_menu_item("exit");
        return true;
    }
    const ScreenRow* row = screen_for_key(key);
    if (!row || !view_registered(row->name)) return false;
    switchMainView(row->name);
    return true;
}

void DravikApp::on_menu_item(const std::string& value) {
    if (value == "exit") {
        // Comes before the event, because whoever handles on_shutdown may rely on the workers
        // being stopped.
        stop_workers();
        on_shutdown.emit();
        return;
    }
    switchMainView(value);
}

// ---------------------------------------------------------------- configuration

void DravikApp::on_read_config() {
    try {
        dvx_api_->getDvxCfg(
            config_,
            [this](DvxConfig& config) {
                // The toolbar said "Reading configuration": it says the read is over.
                on_activity.emit("Reading completed");
                // Posted, so the listeners, which include views, run on the clock's thread
                // whichever thread delivers the answer.
                clock_.post(guard_.wrap(
                    [this, &config] { config_listeners_.emit(ConfigChange::updated, config); }));
                // The values have just come from the logger, so no section counts as changed by
                // the user.
                config.set_stale(false);
                keep_config_backup(config);
            },
            [this](const std::string& detail) {
                on_activity.emit("Error reading configuration");
                on_notice.emit("Error reading configuration. Check your connection");
                log::error("DravikApp:Error reading configuration: {}", detail);
            });
        // Reached only when the request was started; if getDvxCfg throws, the user sees the
        // warning box instead.
        on_activity.emit("Reading configuration");
    } catch (const std::exception& e) {
        log::error("DravikApp: could not start reading the configuration: {}", e.what());
        on_message_box.emit("Warning",
                            "Command failed. Ensure you have selected a correct serial port");
    }
}

// The answer is moved to the clock's thread before win or fail runs, and is dropped if the
// application has gone by then.
void DravikApp::calibrate_imu(std::function<void()> win,
                              std::function<void(const std::string&)> fail) {
    try {
        dvx_api_->calibrate_imu(
            [this, win](const Message&) { clock_.post(guard_.wrap([win] { win(); })); },
            [this, fail](const std::string& error) {
                clock_.post(guard_.wrap([fail, error] { fail(error); }));
            });
    } catch (const std::exception& e) {
        // A request that cannot be started calls fail at once, before this method returns, so the
        // caller must be ready for it by then.
        fail(e.what());
    }
}

void DravikApp::write_config(std::function<void()> win,
                             std::function<void(const std::string&)> fail) {
    try {
        dvx_api_->writeDvxCfg(
            config_,
            [this, win](const Message&) {
                clock_.post(guard_.wrap([this, win] {
                    // The listeners come before win, so when the caller continues they have
                    // already seen the written configuration.
                    config_listeners_.emit(ConfigChange::written, config_);
                    win();
                }));
            },
            [this, fail](const std::string& error) {
                clock_.post(guard_.wrap([fail, error] { fail(error); }));
            });
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void DravikApp::read_config_section(const std::string& key, std::function<void()> win,
                                    std::function<void(const std::string&)> fail) {
    try {
        dvx_api_->read_config_section(
            key,
            [this, key, win, fail](const Message& reply) {
                // The reply is copied into the task, as the task may run after the callback's own
                // message is gone.
                clock_.post(guard_.wrap([this, key, reply, win, fail] {
                    const auto section = reply.find(key);
                    // The reply must hold the section as an object under its own name. A missing
                    // key or a plain value ends in fail and leaves the configuration untouched.
                    if (section == reply.end() || !section->is_object()) {
                        fail("the logger sent no " + key);
                        return;
                    }
                    try {
                        // fromJson is given the shape of a whole document, with "dvxCfg" around
                        // the section; only this one section is in it.
                        config_.fromJson(ConfigJson{{"dvxCfg", {{key, *section}}}});
                    } catch (const std::exception& e) {
                        fail(e.what());
                        // Without this return a section that could not be applied would call win
                        // after fail.
                        return;
                    }
                    win();
                }));
            },
            [this, fail](const std::string& error) {
                clock_.post(guard_.wrap([fail, error] { fail(error); }));
            });
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void DravikApp::keep_config_backup(const DvxConfig& config) {
    // The preferences pass through text, which turns the exported document into a ConfigJson. A
    // failed backup is only logged; the read itself still counts.
    const std::string error =
        save_config_backup(prefs().data_dir(), config,
                           ConfigJson::parse(prefs().export_prefs().dump()), std::time(nullptr));
    if (!error.empty())
        log::warning("DravikApp: could not keep a backup of the configuration: {}", error);
}

void DravikApp::on_write_config() {
    try {
        // What goes out, to compare with what the logger holds afterwards.
        ConfigJson sent = config_.stale_document()["dvxCfg"];
        dvx_api_->writeDvxCfg(
            config_,
            [this, sent = std::move(sent)](const Message&) {
                log::info("DravikApp: Config written");
                on_activity.emit("Writing completed");
                // After this the written sections no longer count as stale, which is why the copy
                // in sent was taken before the write.
                config_.set_stale(false);
                // A write can change the channels, so the pump is told that the metadata it holds
                // may be out of date.
                data_bus_pump_.meta_is_stale();
                clock_.post(guard_.wrap([this, sent] {
                    config_listeners_.emit(ConfigChange::written, config_);
                    // Runs after the listeners and starts a second read from the logger, whose
                    // result arrives later.
                    verify_written(sent);
                }));
            },
            [this](const std::string& detail) {
                on_message_box.emit("Error Writing", "Could not write configuration:\n\n" + detail);
            });
        on_activity.emit("Writing configuration");
    } catch (const std::exception& e) {
        log::error("DravikApp: could not start writing the configuration: {}", e.what());
        on_message_box.emit("Warning",
                            "Command failed. Ensure you have selected a correct serial port");
    }
}

void DravikApp::verify_written(const ConfigJson& sent) {
    // Read into a configuration of its own: what the screens show stays as written.
    auto back = std::make_shared<DvxConfig>();
    auto compare = [this, sent, back](DvxConfig&) {
        clock_.post(guard_.wrap([this, sent, back] {
            const auto differences = written_differences(sent, back->toJson()["dvxCfg"]);
            // An empty list means that every sent value was found again; the user then sees no
            // box, only the log has a line.
            if (differences.empty()) {
                log::info("DravikApp: the logger holds what was written");
                return;
            }
            std::string report;
            // Each difference starts on a new line, so the report can follow the introductory
            // sentence directly.
            for (const auto& line : differences) report += "\n" + line;
            log::warning("DravikApp: the logger does not hold what was written:{}", report);
            on_message_box.emit("Configuration Written",
                                "The logger does not hold what was written:" + report);
        }));
    };
    try {
        // A failed read-back says nothing about the write, which was already reported as
        // completed, so it is logged without a message box.
        dvx_api_->getDvxCfg(*back, compare, [](const std::string& detail) {
            log::warning("DravikApp: could not read the configuration back: {}", detail);
        });
    } catch (const std::exception& e) {
        log::warning("DravikApp: could not read the configuration back: {}", e.what());
    }
}

void DravikApp::on_load_config() {
    // While the pump runs, the views follow the live metadata, and the loaded file's channels must
    // not replace it.
    if (data_bus_pump_.is_running()) return;
    for (auto& [name, view] : mainViews_) {
        // The row is always found: views are built only from registered names, and those are in
        // the screen table.
        if (!(find_screen(name)->roles & VIEW_ROLE_META_LISTENER)) continue;
        view->on_meta(config_.get_channel_metas());
        // Comes after on_meta, so the view redraws with the new channels.
        view->refresh();
    }
}

}  // namespace dravik
