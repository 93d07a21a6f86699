// Forwarding cost of the telemetry link: encoding one sample of 33, 100 and
// 250 channels into its wire line, and encoding plus writing it to a loopback
// TCP connection (a thread drains the other end). Per sample and as a share
// of one core at the link's 10 samples a second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cloud/telemetry_socket.h"
#include "cloud/telemetry_wire.h"

using namespace dravik;

namespace {

struct Fixture {
    std::vector<std::string> channels;
    TelemetrySample sample;
    explicit Fixture(int n) {
        auto names = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < n; ++i) {
            channels.push_back("Channel" + std::to_string(i));
            // Every third channel has no value in this sample, as slow channels do.
            if (i % 3 == 2) continue;
            names->push_back(channels.back());
            sample.values.push_back(1000.0 + i * 1.37);
        }
        sample.names = names;
        sample.tick = 123456;
    }
};

// A loopback listener whose accepted connection is read and thrown away.
class Drain {
  public:
    Drain() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(listen_fd_, 1);
        socklen_t len = sizeof(addr);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            char buf[65536];
            while (::read(fd, buf, sizeof(buf)) > 0) {
            }
            ::close(fd);
        });
    }
    ~Drain() {
        thread_.join();
        ::close(listen_fd_);
    }
    int port() const { return port_; }

  private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

void BM_EncodeSample(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    TelemetrySampleEncoder encoder;
    encoder.set_channels(f.channels);
    std::string line;
    for (auto _ : state) {
        line.clear();
        encoder.encode_into(f.sample, line);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_EncodeAndWriteSample(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    TelemetrySampleEncoder encoder;
    encoder.set_channels(f.channels);
    Drain drain;
    auto socket = make_tcp_telemetry_socket();
    socket->connect("127.0.0.1", drain.port());
    std::string line;
    for (auto _ : state) {
        line.clear();
        encoder.encode_into(f.sample, line);
        socket->write(line);
    }
    socket->close();
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

}  // namespace

BENCHMARK(BM_EncodeSample)->Arg(33)->Arg(100)->Arg(250)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeAndWriteSample)->Arg(33)->Arg(100)->Arg(250)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
