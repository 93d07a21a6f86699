#pragma once
// The cloud client bound to one user's access token: one resource object per
// family, each building its requests through the request layer.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/vantor_request.h"

namespace dravik {

// What a resource family looks like at the service.
struct VantorFamily {
    std::string name;                   // "presets"
    const VantorRecordType* record;     // its record type
    std::string path;                   // the collection, "/api/v1/presets" or a "{}" template
    bool list_by_address_only = false;  // lists come from an address a record gives
    bool can_create = false;
    std::string form_prefix;  // "preset": fields go as preset[name]
    std::string object_type;  // the VantorRedirect kind of a create
    std::vector<std::string> create_fields;
    std::vector<std::string> update_fields;
    bool can_delete = true;
    bool expand_default = true;
    bool needs_type = false;  // preset lists need `type`
};

struct VantorListOptions {
    std::string address;           // absolute address (a next page, a record's list address)
    std::vector<std::string> ids;  // fills the family's "{}" path
    VantorParams params;           // `type`, `search`, ...
    std::optional<long long> start;
    std::optional<long long> per_page;  // capped at 100
    std::optional<bool> expand;
    std::optional<bool> quiet;
};

class VantorResource {
  public:
    VantorResource(const VantorFamily& family, const VantorRequester& requester, std::string base)
        : family_(family), requester_(requester), base_(std::move(base)) {}
    const VantorFamily& family() const { return family_; }

    void list(const VantorListOptions& options, VantorCallbacks callbacks) const;
    void get(const std::string& address, VantorCallbacks callbacks,
             std::optional<bool> expand = std::nullopt) const;
    // Fields by short name ("name" for preset[name]); unknown ones throw
    // std::invalid_argument. `ids` fill a "{}" create path.
    void create(const std::map<std::string, std::string>& fields, VantorCallbacks callbacks,
                const std::vector<std::string>& ids = {}) const;
    void update(const std::string& address, const std::map<std::string, std::string>& fields,
                VantorCallbacks callbacks) const;
    void delete_(const std::string& address, VantorCallbacks callbacks) const;
    // An address for an id or an address: ids go under the family's list path.
    std::string address_of(const std::string& id_or_address,
                           const std::vector<std::string>& ids = {}) const;

  protected:
    std::string fill(const std::string& path, const std::vector<std::string>& ids) const;
    const VantorFamily& family_;
    const VantorRequester& requester_;
    std::string base_;
};

class VantorPresetsResource : public VantorResource {
  public:
    using VantorResource::VantorResource;
    // The user's own presets ("/api/v1/users/me/presets").
    void list_my(const VantorListOptions& options, VantorCallbacks callbacks) const;
};

class VantorRatingsResource : public VantorResource {
  public:
    using VantorResource::VantorResource;
    // Rates a rateable ("presets", id): rating[rating], rating[report] when given.
    void create_rating(const std::string& rateable_type, const std::string& rateable_id, int rating,
                       std::optional<int> report, VantorCallbacks callbacks) const;
};

class VantorAccountResource : public VantorResource {
  public:
    using VantorResource::VantorResource;
    // "/api/v1/account" with `expand` always sent; an answer without an
    // account fails as "None".
    void get(VantorCallbacks callbacks, bool expand = false) const;
};

// Every family by its command-line name ("presets", "livestreams", "venues", ...).
const std::vector<VantorFamily>& vantor_families();
const VantorFamily* vantor_family(const std::string& name);

class VantorAPI {
  public:
    VantorAPI(VantorToken token, Clock& clock);
    const VantorToken& token() const { return token_; }
    const std::string& base_url() const { return base_; }

    // Account, then the account's user; success(account, user).
    void init_connection(std::function<void(const VantorRecord&, const VantorRecord&)> success,
                         std::function<void(const VantorFailure&)> failure);

    // The resource object of a family by name (including the unattached ones:
    // "livestreams", "venues", "my-presets" use their own families).
    const VantorResource& resource(const std::string& family) const;

  private:
    VantorToken token_;
    std::string base_;
    VantorRequester requester_;

  public:
    VantorAccountResource account;
    VantorResource events, devices, friendships, users, eventdevices, laps, alertmessages;
    VantorPresetsResource presets;
    VantorRatingsResource ratings;
    VantorResource livestreams, venues;
    std::optional<VantorRecord> vantor_account;
    std::optional<VantorRecord> vantor_user;
};

}  // namespace dravik
