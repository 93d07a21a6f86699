// Firmware update figures: Intel HEX read-and-pack throughput, and flashing
// over a real pty against an in-process bootloader, both unpaced (what the
// client itself costs per block) and paced like a 115200-baud wire. Also the
// CPU an endpoint burns while it waits for an answer that does not come.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "firmware/cobs.h"
#include "firmware/fw_updater.h"
#include "firmware/ihex.h"
#include "firmware/plexa_endpoint.h"
#include "firmware/plexa_message.h"

using namespace dravik::firmware;

namespace {

constexpr double kWireBytesPerSecond = 115200.0 / 10.0;  // 8N1: ten bit times a byte

// A HEX text of `bytes` data bytes in 32-byte records from 0x08000000.
std::string hex_text(std::size_t bytes) {
    std::string text = ":020000040800F2\n";
    std::uint32_t base = 0x08000000;
    for (std::size_t at = 0; at < bytes; at += 32) {
        const std::uint32_t address = base + static_cast<std::uint32_t>(at);
        if ((address & 0xFFFF) == 0 && at > 0) {
            iHexRow ext;
            ext.bytecount = 2;
            ext.record_type = ROWTYPE_EXT_LIN_ADDR;
            ext.bytelist = {static_cast<std::uint8_t>(address >> 24),
                            static_cast<std::uint8_t>(address >> 16)};
            ext.checksum = ext.computed_checksum();
            text += ext.text();
        }
        iHexRow row;
        row.offset = static_cast<std::uint16_t>(address & 0xFFFF);
        for (std::size_t i = 0; i < 32 && at + i < bytes; ++i)
            row.bytelist.push_back(static_cast<std::uint8_t>((at + i) * 131 + 7));
        row.bytecount = static_cast<std::uint8_t>(row.bytelist.size());
        row.checksum = row.computed_checksum();
        text += row.text();
    }
    return text + ":00000001FF\n";
}

void BM_IHexReadAndPack(benchmark::State& state) {
    const std::string text = hex_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        iHex hex;
        hex.load_text(text);
        auto blocks = hex.blocks();
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * text.size()));  // HEX text per second
    state.counters["image_MB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)) / 1e6,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IHexReadAndPack)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// Answers every command on the pty master; with `paced`, each answer waits
// as long as the request and the answer would take on a 115200-baud wire.
class PtyLoader {
  public:
    explicit PtyLoader(bool paced) : paced_(paced) {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        ::openpty(&master_, &slave_, name, &raw, nullptr);
        path_ = name;
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyLoader() {
        stop_ = true;
        thread_.join();
        ::close(master_);
        ::close(slave_);
    }
    const std::string& path() const { return path_; }
    std::size_t wire_bytes() const { return wire_bytes_; }

  private:
    void serve() {
        CobsFrameSplitter splitter(1024);
        std::uint8_t chunk[1024];
        std::size_t frame_bytes = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            frame_bytes += static_cast<std::size_t>(n);  // requests (flushes included) as sent
            splitter.feed(ByteView(chunk, static_cast<std::size_t>(n)), [&](const Bytes& body) {
                const auto m = plexa_decode_body(body);
                if (!m) return;
                PlexaMessage reply(m->id() + 1);
                if (m->id() == GET_VERSION_COMMAND_ID) reply.set("minor", 2);
                const Bytes frame = plexa_encode_frame(reply);
                const std::size_t wire = frame_bytes + frame.size();
                wire_bytes_ += wire;
                frame_bytes = 0;
                if (paced_)
                    std::this_thread::sleep_for(
                        std::chrono::duration<double>(wire / kWireBytesPerSecond));
                (void)!::write(master_, frame.data(), frame.size());
            });
        }
    }
    bool paced_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> wire_bytes_{0};
    std::thread thread_;
};

void BM_FlashOverPty(benchmark::State& state) {
    const bool paced = state.range(0) != 0;
    const std::size_t image_bytes = paced ? 64 * 256 : 380 * 256;
    iHex hex;
    hex.load_text(hex_text(image_bytes));
    const std::size_t blocks = hex.blocks().size();
    PtyLoader loader(paced);
    std::size_t runs = 0;
    for (auto _ : state) {
        FwUpdater updater([](const std::string&) {});
        updater.update_firmware(hex, loader.path());
        ++runs;
    }
    const double wire_per_run =
        static_cast<double>(loader.wire_bytes()) / static_cast<double>(runs);
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(blocks * runs), benchmark::Counter::kIsRate);
    state.counters["image_bytes_per_wire_byte"] = static_cast<double>(image_bytes) / wire_per_run;
    // What the wire alone would allow at 115200 baud, request and answer in turn.
    state.counters["wire_limited_blocks/s"] =
        static_cast<double>(blocks) / (wire_per_run / kWireBytesPerSecond);
}
BENCHMARK(BM_FlashOverPty)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"paced115200"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// An endpoint waiting 1 s for an answer that never comes.
void BM_EndpointIdleWait(benchmark::State& state) {
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    ::openpty(&master, &slave, name, &raw, nullptr);
    PLEXASerialEP ep(name);
    ep.connect();
    ep.start();
    ep.timeout_ms = 1000;
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpu_seconds();
        benchmark::DoNotOptimize(ep.send(PlexaMessage(PING_COMMAND_ID), PING_RESPONSE_ID));
        cpu += cpu_seconds() - before;
    }
    state.counters["cpu_ms_per_s_waiting"] = cpu * 1000.0 / static_cast<double>(state.iterations());
    ep.stop();
    ep.disconnect();
    ::close(master);
    ::close(slave);
}
BENCHMARK(BM_EndpointIdleWait)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
