/*
 * Turns operations on the web service's resources into requests. A VantorResource takes its path,
 * its fields and what it permits from a VantorFamily, checks the arguments, fills in a VantorCall
 * and passes it to the requester. Wrong arguments throw before anything is sent, while the outcome
 * of a request comes through the callbacks. Readers attached to a call turn the JSON answer into a
 * record, a page or an address. VantorAPI ties the resources to one requester and base address,
 * and init_connection loads the account first because it names the user to load next.
 */
#include "cloud/vantor_api.h"

#include <algorithm>
#include <stdexcept>

#include "cloud/vantor_application.h"
#include "core/logging.h"

namespace dravik {
namespace {

constexpr long long kMaxPerPage = 100;

bool is_address(const std::string& text) { return text.find("://") != std::string::npos; }

// The reader keeps a reference to the record type, not a copy, so the type must live until the
// answer has been read.
VantorResultReader record_reader(const VantorRecordType& type) {
    return [&type](const nlohmann::json& answer, VantorResult& result) {
        if (!answer.is_object() || !answer.contains(type.record_name))
            throw VantorFormatError("answer lacks '" + type.record_name + "'");
        result.record = VantorRecord::from_json(type, answer[type.record_name]);
    };
}

// The name is copied into the reader, which runs after this function has returned.
VantorResultReader page_reader(const std::string& payload_name) {
    return [payload_name](const nlohmann::json& answer, VantorResult& result) {
        result.page = VantorPagedResponse::from_json(payload_name, answer);
    };
}

// Wraps each name in the family's prefix: with prefix "lap", the field note=x becomes lap[note]=x.
// A name that is not allowed throws, so a misspelt field is never left out silently.
VantorParams form_fields(const VantorFamily& family, const std::vector<std::string>& allowed,
                         const std::map<std::string, std::string>& fields) {
    VantorParams form;
    for (const auto& [name, value] : fields) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            throw std::invalid_argument("unknown field '" + name + "' for " + family.name);
        std::string v = value;
        // Only these four spellings are turned into 1 or 0; any other value goes out as given.
        if (name == "private") {
            if (v == "true" || v == "True") v = "1";
            if (v == "false" || v == "False") v = "0";
        }
        form.emplace_back(family.form_prefix + "[" + name + "]", v);
    }
    return form;
}

}  // namespace

// Replaces each "{}" with the next id in order: "/a/{}/b" with id 7 gives the base address plus
// "/a/7/b". A missing or empty id throws, since the address would point elsewhere; ids left over
// are ignored.
std::string VantorResource::fill(const std::string& path,
                                 const std::vector<std::string>& ids) const {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "{}") == 0) {
            if (used >= ids.size() || ids[used].empty()) throw NoEndpointOrIdsProvided();
            out += percent_encode(ids[used++]);
            // Skips the closing brace; the loop's own step passes the opening one.
            ++i;
        } else {
            out += path[i];
        }
    }
    return base_ + out;
}

// A full address is returned untouched, without the base and without looking at ids. A bare id is
// appended to the family's filled-in path.
std::string VantorResource::address_of(const std::string& id_or_address,
                                       const std::vector<std::string>& ids) const {
    if (is_address(id_or_address)) return id_or_address;
    if (id_or_address.empty()) throw NoEndpointOrIdsProvided();
    return fill(family_.path, ids) + "/" + percent_encode(id_or_address);
}

// An explicit address wins over ids, and families listed by address only accept nothing else.
void VantorResource::list(const VantorListOptions& options, VantorCallbacks callbacks) const {
    VantorCall call;
    if (!options.address.empty()) {
        call.url = options.address;
    } else if (family_.list_by_address_only) {
        throw NoEndpointOrIdsProvided();
    } else {
        call.url = fill(family_.path, options.ids);
    }
    call.query = options.params;
    if (family_.needs_type) {
        // The type must be among the caller's parameters and not be empty. This is checked even
        // when an address is given, and a type inside that address does not count.
        const bool has_type = std::any_of(call.query.begin(), call.query.end(), [](const auto& p) {
            return p.first == "type" && !p.second.empty();
        });
        if (!has_type) throw std::invalid_argument(family_.name + " lists need a type");
    }
    // expand is always sent, with the family's default if the caller chose none; quiet, start and
    // per_page are sent only when set.
    call.query.emplace_back("expand", bool_param(options.expand.value_or(family_.expand_default)));
    if (options.quiet) call.query.emplace_back("quiet", bool_param(*options.quiet));
    // A negative start becomes 0.
    if (options.start)
        call.query.emplace_back("start", std::to_string(std::max(0LL, *options.start)));
    // Held between 1 and 100: 500 is sent as 100, and 0 as 1.
    if (options.per_page)
        call.query.emplace_back("per_page",
                                std::to_string(std::clamp(*options.per_page, 1LL, kMaxPerPage)));
    call.reader = page_reader(family_.record->payload_name);
    requester_.send(std::move(call), std::move(callbacks));
}

// Takes the address as it stands; a bare id has to go through address_of first.
void VantorResource::get(const std::string& address, VantorCallbacks callbacks,
                         std::optional<bool> expand) const {
    if (address.empty()) throw NoEndpointOrIdsProvided();
    VantorCall call;
    call.url = address;
    call.query.emplace_back("expand", bool_param(expand.value_or(family_.expand_default)));
    call.reader = record_reader(*family_.record);
    requester_.send(std::move(call), std::move(callbacks));
}

void VantorResource::create(const std::map<std::string, std::string>& fields,
                            VantorCallbacks callbacks, const std::vector<std::string>& ids) const {
    if (!family_.can_create) throw std::invalid_argument(family_.name + " cannot be created");
    VantorCall call;
    call.method = "POST";
    call.url = fill(family_.path, ids);
    call.form = form_fields(family_, family_.create_fields, fields);
    // Unlike the other operations, create sets no reader; the call carries the family's object
    // type instead.
    call.create_type = family_.object_type;
    requester_.send(std::move(call), std::move(callbacks));
}

void VantorResource::update(const std::string& address,
                            const std::map<std::string, std::string>& fields,
                            VantorCallbacks callbacks) const {
    // An empty field list is what marks a family as not updatable; creating and deleting have
    // flags of their own.
    if (family_.update_fields.empty())
        throw std::invalid_argument(family_.name + " cannot be updated");
    if (address.empty()) throw NoEndpointOrIdsProvided();
    VantorCall call;
    call.method = "PUT";
    call.url = address;
    call.form = form_fields(family_, family_.update_fields, fields);
    // The answer's body is not read: the result only repeats the address, copied into the reader
    // so that it outlives this call.
    call.reader = [address](const nlohmann::json&, VantorResult& result) {
        result.address = address;
    };
    requester_.send(std::move(call), std::move(callbacks));
}

// Named with an underscore because delete is a C++ keyword. As with update, the result carries
// just the address.
void VantorResource::delete_(const std::string& address, VantorCallbacks callbacks) const {
    if (!family_.can_delete) throw std::invalid_argument(family_.name + " cannot be deleted");
    if (address.empty()) throw NoEndpointOrIdsProvided();
    VantorCall call;
    call.method = "DELETE";
    call.url = address;
    call.reader = [address](const nlohmann::json&, VantorResult& result) {
        result.address = address;
    };
    requester_.send(std::move(call), std::move(callbacks));
}

void VantorPresetsResource::list_my(const VantorListOptions& options,
                                    VantorCallbacks callbacks) const {
    // Works on a copy so the default address can be set. An address from the caller is kept, and
    // in both cases list then ignores the family's path and ids.
    VantorListOptions mine = options;
    if (mine.address.empty()) mine.address = base_ + "/api/v1/users/me/presets";
    list(mine, std::move(callbacks));
}

void VantorRatingsResource::create_rating(const std::string& rateable_type,
                                          const std::string& rateable_id, int rating,
                                          std::optional<int> report,
                                          VantorCallbacks callbacks) const {
    // Lowercased for use in the path: type "Lap", id "42" and rating 5 give the ids lap and 42, in
    // that order, and the field rating=5.
    std::string type = rateable_type;
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::map<std::string, std::string> fields{{"rating", std::to_string(rating)}};
    if (report) fields["report"] = std::to_string(*report);
    create(fields, std::move(callbacks), {type, rateable_id});
}

void VantorAccountResource::get(VantorCallbacks callbacks, bool expand) const {
    VantorCall call;
    call.url = base_ + family_.path;
    call.query.emplace_back("expand", bool_param(expand));
    call.reader = [](const nlohmann::json& answer, VantorResult& result) {
        // Leaves the record empty instead of throwing, so the success wrapper below can report the
        // lack of an account in its own way.
        if (!answer.is_object() || !answer.contains("account") || answer["account"].is_null())
            return;
        result.record = VantorRecord::from_json(VantorAccount::type(), answer["account"]);
    };
    // An answer without an account is a failure of type "None".
    auto success = std::move(callbacks.success);
    // Copied, not moved: the original must stay in callbacks for requests that fail, while the
    // wrapper needs one for answers without an account.
    auto failure = callbacks.failure;
    callbacks.success = [success, failure](const VantorResult& result) {
        if (result.record) {
            if (success) success(result);
            return;
        }
        VantorFailure f;
        f.failure_type = "None";
        // The request itself succeeded, so the failure carries status 200 along with the answer's
        // data.
        f.status = 200;
        f.message = "no account in the answer";
        f.results = result.response;
        f.data = result.data;
        if (failure) failure(f);
    };
    requester_.send(std::move(call), std::move(callbacks));
}

// Members are initialised in the order the class declares them, so token_, base_ and requester_
// must come before the resources that use them. The token is read from token_ because the
// parameter has been moved from. Each family name must exist, as the lookup result is dereferenced
// unchecked.
VantorAPI::VantorAPI(VantorToken token, Clock& clock)
    : token_(std::move(token)),
      base_(registered_vantor_application().vantor_url),
      requester_(clock, token_.token),
      account(*vantor_family("account"), requester_, base_),
      events(*vantor_family("events"), requester_, base_),
      devices(*vantor_family("devices"), requester_, base_),
      friendships(*vantor_family("friendships"), requester_, base_),
      users(*vantor_family("users"), requester_, base_),
      eventdevices(*vantor_family("eventdevices"), requester_, base_),
      laps(*vantor_family("laps"), requester_, base_),
      alertmessages(*vantor_family("alertmessages"), requester_, base_),
      presets(*vantor_family("presets"), requester_, base_),
      ratings(*vantor_family("ratings"), requester_, base_),
      livestreams(*vantor_family("livestreams"), requester_, base_),
      venues(*vantor_family("venues"), requester_, base_) {}

const VantorResource& VantorAPI::resource(const std::string& family) const {
    // A braced list in a loop needs one common element type, hence the casts for the resources of
    // derived classes.
    for (const VantorResource* r :
         {static_cast<const VantorResource*>(&account), &events, &devices, &friendships, &users,
          &eventdevices, &laps, &alertmessages, static_cast<const VantorResource*>(&presets),
          static_cast<const VantorResource*>(&ratings), &livestreams, &venues}) {
        if (r->family().name == family) return *r;
    }
    throw std::invalid_argument("unknown family '" + family + "'");
}

// Runs two requests in a row, account then user, and calls success once both are stored. The
// callbacks capture this, so the object must outlive them.
void VantorAPI::init_connection(
    std::function<void(const VantorRecord&, const VantorRecord&)> success,
    std::function<void(const VantorFailure&)> failure) {
    VantorCallbacks on_account;
    on_account.failure = [failure](const VantorFailure& f) {
        log::warning("VantorAPI: Failed to load account: {}: {}", f.failure_type, f.message);
        if (failure) failure(f);
    };
    on_account.success = [this, success, failure](const VantorResult& r) {
        // account.get reports success only with a record, so it can be read unchecked here. The
        // account is stored before the user is requested and stays set if that second step fails.
        vantor_account = *r.record;
        log::info("VantorAPI: Loaded Account {}", r.record->text("username"));
        VantorCallbacks on_user;
        auto user_failure = [failure](const VantorFailure& f) {
            log::warning("VantorAPI: Failed to load user: {}: {}", f.failure_type, f.message);
            if (failure) failure(f);
        };
        // Assigned as a copy because on_user is moved away below, while the catch block still
        // needs user_failure.
        on_user.failure = user_failure;
        on_user.success = [this, success](const VantorResult& u) {
            vantor_user = *u.record;
            log::info("VantorAPI: Loaded User {}", u.record->text("username"));
            if (success) success(*vantor_account, *vantor_user);
        };
        // users.get throws on an empty address. This code runs inside a callback, where the caller
        // of init_connection could not catch that, so it is passed on as a failure.
        try {
            users.get(vantor_account->text("user_uri"), std::move(on_user));
        } catch (const std::exception& e) {
            VantorFailure f;
            f.failure_type = "failure";
            f.message = e.what();
            f.results = e.what();
            user_failure(f);
        }
    };
    account.get(std::move(on_account));
}

}  // namespace dravik
