// The live path on one core: a received sample line is parsed, dispatched,
// decoded into the data bus (with the best-lap and lap-delta filters), and
// one update cycle hands the values to 50 channel listeners.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "core/logging.h"
#include "device/dvx_api.h"
#include "live/data_bus.h"
#include "live/data_bus_pump.h"
#include "live/system_channels.h"

using namespace dravik;

int main() {
    log::Options options;
    options.console_level = log::Level::error;
    log::init(options);
    SystemChannels catalogue(DRAVIK_SOURCE_DIR);
    auto bus = DataBusFactory::create_standard_databus(catalogue);
    ManualClock clock;
    ApiDispatcher dispatcher;
    DvxApi api(clock, nullptr, {}, {}, dispatcher);  // no transport: nothing is sent
    DataBusPump pump;
    pump.start(*bus, api, nullptr, /*auto_streaming_supported=*/true);

    // 100 channels; lap timing among them so the filters do their work.
    nlohmann::ordered_json meta = nlohmann::ordered_json::array();
    for (int i = 0; i < 100; ++i) {
        std::string name = i == 0   ? "LapTime"
                           : i == 1 ? "LapCount"
                           : i == 2 ? "PredTime"
                                    : "Ch" + std::to_string(i);
        meta.push_back(
            {{"nm", name}, {"ut", "u"}, {"min", 0}, {"max", 100}, {"prec", 2}, {"sr", 50}});
    }
    pump.on_meta({{"meta", meta}});

    double sink = 0;
    std::vector<dravik::Subscription> listeners;
    for (int i = 0; i < 50; ++i)
        listeners.push_back(bus->addChannelListener("Ch" + std::to_string(10 + i),
                                                    [&sink](double v) { sink += v; }));

    std::string d;
    for (int i = 0; i < 100; ++i) d += std::to_string(1.0 + i * 0.75) + ",";
    d += "4294967295,4294967295,4294967295,15";
    const std::string line = "{\"s\":{\"t\":123456,\"d\":[" + d + "]}}";

    const int samples = 50000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        dispatcher.dispatch_msg(DvxApi::parse_line(line), &api);
        bus->notify_listeners();
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double us = secs / samples * 1e6;
    std::printf("live path, 100 channels, 50 channel listeners\n");
    std::printf("  per sample (line -> bus -> one update cycle): %.1f us\n", us);
    std::printf("  share of one core at 50 samples/s:            %.3f %%\n", us * 50 / 1e6 * 100);
    std::printf("  (checksum %.0f)\n", sink);
    pump.stop();
    return 0;
}
