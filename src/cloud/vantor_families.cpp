/*
 * Builds the table that describes the resource families: their addresses, record types, the fields
 * a create or update may send, and the operations they are marked for. The table is filled once,
 * on the first call to vantor_families(), and is constant afterwards. Lookup by name returns a
 * pointer into it, so resource objects can hold references to its entries. Each entry in turn
 * points at one of the static record types.
 */
#include "cloud/vantor_api.h"

namespace dravik {

const std::vector<VantorFamily>& vantor_families() {
    // Values are positional and follow the member order of VantorFamily; trailing ones left out
    // keep their defaults. Events stop after update_fields, so can_delete and expand_default stay
    // true, while account spells out false for both. A member inserted in the middle of the struct
    // would shift the values behind it.
    static const std::vector<VantorFamily> families = [] {
        std::vector<VantorFamily> f;
        auto add = [&f](VantorFamily family) { f.push_back(std::move(family)); };
        add({"account",
             &VantorAccount::type(),
             "/api/v1/account",
             false,
             false,
             "",
             "",
             {},
             {},
             false,
             false});
        add({"users",
             &VantorUser::type(),
             "/api/v1/users",
             true,
             false,
             "",
             "",
             {},
             {},
             false,
             false});
        // venue_id is listed for updates only, so it is not among the fields of a create.
        add({"events",
             &VantorEvent::type(),
             "/api/v1/events",
             false,
             true,
             "event",
             "event",
             {"title", "start_time", "end_time"},
             {"title", "start_time", "end_time", "venue_id"}});
        add({"devices",
             &VantorDevice::type(),
             "/api/v1/devices",
             true,
             true,
             "device",
             "device",
             {"name"},
             {"name"}});
        add({"eventdevices",
             &VantorEventDevice::type(),
             "/api/v1/events/{}/devices",
             false,
             true,
             "eventdevice",
             "eventdevice",
             {"device_id", "name", "comp_number"},
             {"name"}});
        // Livestreams share the event device record type, whose list member is "eventdevices".
        add({"livestreams",
             &VantorEventDevice::type(),
             "/api/v1/livestreams",
             false,
             false,
             "",
             "",
             {},
             {},
             false});
        add({"friendships",
             &VantorFriendship::type(),
             "/api/v1/friendships",
             true,
             true,
             "friendship",
             "friendship",
             {"user_id"},
             {}});
        add({"laps", &VantorLap::type(), "/api/v1/laps", true, false, "", "", {}, {}, false});
        add({"venues",
             &VantorVenue::type(),
             "/api/v1/venues",
             false,
             false,
             "",
             "",
             {},
             {},
             false,
             false});
        // The path takes two ids in order, event then device: 12 and 34 give
        // "/api/v1/events/12/devices/34/alertmessages".
        add({"alertmessages",
             &VantorAlertMessage::type(),
             "/api/v1/events/{}/devices/{}/alertmessages",
             false,
             true,
             "alertmessage",
             "alertmessage",
             {"message", "priority"},
             {},
             false});
        const std::vector<std::string> preset_fields = {"name",
                                                        "notes",
                                                        "preset_data",
                                                        "type",
                                                        "private",
                                                        "preview_image_name",
                                                        "preview_image_data"};
        std::vector<std::string> preset_update = preset_fields;
        // A preset's type can be given at creation but is not an update field.
        std::erase(preset_update, "type");
        VantorFamily presets{
            "presets", &VantorPreset::type(), "/api/v1/presets", false, true, "preset",
            "preset",  preset_fields,         preset_update};
        presets.needs_type = true;
        add(presets);
        // Copied after needs_type is set, so this family needs a type for its lists too; creating,
        // updating and deleting are then switched off.
        VantorFamily mine = presets;
        mine.name = "my-presets";
        mine.path = "/api/v1/users/me/presets";
        mine.can_create = false;
        mine.update_fields.clear();
        mine.can_delete = false;
        add(mine);
        add({"ratings",
             &VantorPreset::type(),
             "/api/v1/{}/{}/ratings",
             true,
             true,
             "rating",
             "rating",
             {"rating", "report"},
             {},
             false});
        return f;
    }();
    return families;
}

// The match is exact and case-sensitive. The pointer stays valid because the table never changes.
const VantorFamily* vantor_family(const std::string& name) {
    for (const auto& f : vantor_families())
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace dravik
