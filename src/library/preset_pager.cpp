/*
 * Holds one paged cloud list and turns reloads, typing, scrolling and retries into page requests,
 * which all go through send. The data lives in a shared State that the answer callbacks reach only
 * through a weak pointer, so an answer that arrives after the pager is gone does nothing. Status
 * moves to loading with each request and to loaded or failed with its answer, and listeners are
 * told at both steps.
 */
#include "library/preset_pager.h"

#include "cloud/vantor_api.h"
#include "core/logging.h"
#include "library/preset_browser_rules.h"

namespace dravik {

struct PresetPager::State {
    PresetPageFetch fetch;
    Status status = Status::idle;
    std::vector<VantorRecord> presets;
    std::optional<std::string> next_page;
    std::string search, error;
    PresetPageRequest last_request;
    // Each reload starts a new generation; answers of an older one are dropped.
    std::uint64_t generation = 0;
    // 0 means that no search reload is pending.
    TimerId search_timer = 0;
    Event<> on_changed;
};

// The returned function shares ownership of the client, so the client lives at least as long as
// the fetch.
PresetPageFetch cloud_preset_fetch(std::shared_ptr<VantorAPI> vantor, std::string mapping_type,
                                   bool own) {
    return [vantor, mapping_type, own](const PresetPageRequest& request, PresetPageDone done,
                                       PresetPageFailed failed) {
        VantorListOptions options;
        options.address = request.address;
        options.params = {{"type", mapping_type}};
        if (!request.search.empty()) options.params.emplace_back("search", request.search);
        options.per_page = PresetPager::PER_PAGE;
        VantorCallbacks callbacks;
        callbacks.success = [done](const VantorResult& result) {
            // A success without a page is passed on as an empty page, not as a failure.
            if (result.page)
                done(*result.page);
            else
                done(VantorPagedResponse{});
        };
        callbacks.failure = [failed](const VantorFailure& f) {
            failed(f.message.empty() ? f.failure_type : f.message);
        };
        try {
            // Only the first page of the user's own presets needs list_my; later pages are asked
            // for by address, which list handles for both kinds of list.
            if (own && request.address.empty())
                vantor->presets.list_my(options, std::move(callbacks));
            else
                vantor->presets.list(options, std::move(callbacks));
        } catch (const std::exception& e) {
            // Refused before anything was sent; reported on the clock as answers are.
            failed(e.what());
        }
    };
}

PresetPager::PresetPager(Clock& clock, PresetPageFetch fetch)
    : clock_(clock), state_(std::make_shared<State>()) {
    state_->fetch = std::move(fetch);
}

PresetPager::~PresetPager() { clock_.cancel(state_->search_timer); }

// Cancelling the timer stops a waiting search from reloading a second time. The generation must
// rise before send, which copies it: after a step from 3 to 4, an answer tagged 3 no longer
// matches.
void PresetPager::reload() {
    clock_.cancel(state_->search_timer);
    state_->search_timer = 0;
    ++state_->generation;
    state_->presets.clear();
    state_->next_page.reset();
    send({state_->search, ""});
}

void PresetPager::set_search(const std::string& text) {
    state_->search = text.substr(0, MAX_SEARCH_LENGTH);
    clock_.cancel(state_->search_timer);
    std::weak_ptr<State> weak = state_;
    // The timer function uses this, which is valid only while the pager lives. The pager's state
    // goes with it, so an expired weak pointer means this must not be touched.
    state_->search_timer = clock_.schedule_once(SEARCH_DELAY_MS, [this, weak] {
        if (weak.expired()) return;
        state_->search_timer = 0;
        reload();
    });
}

void PresetPager::scrolled_to(double fraction) {
    if (fraction < NEXT_PAGE_FRACTION || !state_->next_page) return;
    // Loading is refused so that the same page is not requested twice, and failed so that
    // scrolling does not repeat a failing request; after a failure only retry or a reload goes on.
    if (state_->status == Status::loading || state_->status == Status::failed) return;
    send({state_->search, *state_->next_page});
}

// Repeats the stored request with its address, so a failed third page is fetched again while the
// first two stay in the list. Call it only after a failure, since repeating a loaded page would
// append its records twice.
void PresetPager::retry() {
    if (state_->status == Status::loading) return;
    send(state_->last_request);
}

void PresetPager::send(PresetPageRequest request) {
    State& state = *state_;
    state.status = Status::loading;
    state.error.clear();
    state.last_request = request;
    const std::uint64_t generation = state.generation;
    std::weak_ptr<State> weak = state_;
    // Returns the state only if it still exists and no reload has happened since the request. The
    // shared pointer also keeps it alive while listeners run, even if one of them destroys the
    // pager.
    auto current = [weak, generation]() -> std::shared_ptr<State> {
        auto s = weak.lock();
        return s && s->generation == generation ? s : nullptr;
    };
    state.on_changed.emit();
    state.fetch(
        request,
        [current](const VantorPagedResponse& page) {
            auto s = current();
            if (!s) return;
            s->presets.insert(s->presets.end(), page.payload.begin(), page.payload.end());
            s->next_page = page.next_uri;
            s->status = Status::loaded;
            s->on_changed.emit();
        },
        [current](const std::string& error) {
            auto s = current();
            if (!s) return;
            log::warning("PresetPager: could not load presets: {}", error);
            s->status = Status::failed;
            s->error = error;
            s->on_changed.emit();
        });
}

PresetPager::Status PresetPager::status() const { return state_->status; }
const std::vector<VantorRecord>& PresetPager::presets() const { return state_->presets; }
bool PresetPager::has_next_page() const { return state_->next_page.has_value(); }
const std::string& PresetPager::search() const { return state_->search; }
const std::string& PresetPager::error() const { return state_->error; }
std::string PresetPager::empty_text() const { return no_presets_text(state_->search); }
Event<>& PresetPager::on_changed() { return state_->on_changed; }

}  // namespace dravik
