// libFuzzer target for whole configuration documents, as a hand-edited file or
// a confused logger would hand them over. Properties checked:
// - nothing aborts: every failure is a std::invalid_argument or a JSON error;
// - a document the file check accepts always loads, and the model then
//   writes only what the same check accepts, so the write never throws;
// - a document repaired by the logger-side check always loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config_check.h"
#include "config/dvx_config.h"
#include "core/clock.h"
#include "device/dvx_api.h"

namespace {

using dravik::ConfigJson;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ConfigJson doc =
        ConfigJson::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (doc.is_discarded()) return 0;
    static dravik::ManualClock clock;
    static dravik::ApiDispatcher dispatcher;
    static dravik::DvxApi api(clock, nullptr, {}, {}, dispatcher);

    const dravik::Capabilities caps;
    const auto file = dravik::check_config_document(doc, caps, dravik::ConfigCheckMode::File);
    dravik::DvxConfig cfg;
    cfg.capabilities = caps;
    try {
        cfg.fromJson(doc);
    } catch (const std::invalid_argument&) {
        require(!file.ok());
    } catch (const nlohmann::json::exception&) {
        require(!file.ok());
    }
    if (file.ok()) {
        cfg.set_stale(true);
        require(dravik::check_config_document(cfg.stale_document(), cfg.capabilities,
                                              dravik::ConfigCheckMode::File)
                    .ok());
        (void)api.write_steps(cfg);
    }

    const auto device = dravik::check_config_document(doc, caps, dravik::ConfigCheckMode::Device);
    dravik::DvxConfig from_logger;
    from_logger.capabilities = caps;
    from_logger.fromJson(device.document);  // must not throw
    return 0;
}
