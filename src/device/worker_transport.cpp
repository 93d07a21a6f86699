#include "device/worker_transport.h"

#include <chrono>
#include <thread>

#include "core/logging.h"
#include "core/secret_mask.h"
#include "device/comms_exceptions.h"

namespace dravik {

using std::chrono::milliseconds;

WorkerTransport::WorkerTransport(WorkerPolicy policy, ConnectionFactory factory)
    : policy_(std::move(policy)), factory_(std::move(factory)) {}

WorkerTransport::~WorkerTransport() { close(); }

std::shared_ptr<WorkerTransport::WorkerState> WorkerTransport::current() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

void WorkerTransport::open() {
    if (policy_.open_only_when_not_running && isOpen()) return;
    auto state = std::make_shared<WorkerState>(policy_);
    {
        std::lock_guard lock(state_mutex_);
        state_ = state;
    }
    // The worker owns everything it touches (state, connection, a copy of the
    // policy), so it never outlives what it uses, even when a join times out.
    std::thread(worker_main, state, policy_, factory_(), device().value_or(std::string())).detach();
}

bool WorkerTransport::isOpen() const {
    auto state = current();
    return state && state->alive.load();
}

void WorkerTransport::keep_alive() {
    if (auto state = current()) state->commands.offer(COMMAND_KEEP_ALIVE);
}

void WorkerTransport::close() {
    auto state = current();
    if (!state || !state->alive.load()) return;
    state->commands.offer(COMMAND_CLOSE);
    state->rx.offer(std::string());  // a reader waiting on this connection looks again
    std::unique_lock lock(state->done_mutex);
    if (!state->done_cv.wait_for(lock, milliseconds(2 * policy_.default_timeout_ms),
                                 [&] { return state->done; }))
        log::warning("{}: Timeout joining connection process", policy_.prefix);
}

std::optional<std::string> WorkerTransport::read_message() {
    auto state = current();
    if (!state || !state->alive.load()) throw PortNotOpenException();
    return state->rx.take(milliseconds(policy_.default_timeout_ms));
}

void WorkerTransport::interrupt_read() {
    // An empty line reads as "nothing arrived".
    if (auto state = current()) state->rx.offer(std::string());
}

void WorkerTransport::write_message(const std::string& line) {
    auto state = current();
    if (!state || !state->alive.load()) throw PortNotOpenException();
    if (!state->tx.put(line, milliseconds(policy_.default_timeout_ms)))
        throw CommsErrorException("send queue full");
}

void WorkerTransport::worker_main(std::shared_ptr<WorkerState> state, WorkerPolicy policy,
                                  std::unique_ptr<LineConnection> connection, std::string device) {
    auto finish = [&] {
        state->alive = false;
        std::lock_guard lock(state->done_mutex);
        state->done = true;
        state->done_cv.notify_all();
    };
    try {
        connection->open(device);
        connection->flushInput();
        connection->flushOutput();
    } catch (const std::exception& e) {
        log::error("{}: Exception setting up connection {}: {}", policy.prefix, policy.worker_kind,
                   e.what());
        finish();
        return;
    }
    state->run = true;

    std::thread reader([&] {
        while (state->run) {
            try {
                auto line = connection->read_line(state->run);
                if (!line || line->empty()) continue;
                if (!state->rx.offer(std::move(*line)))
                    log::debug("{}: Rx Queue overflow", policy.prefix);
            } catch (const std::exception& e) {
                log::error("{}: Exception in connection_process_message_reader: {}", policy.prefix,
                           e.what());
                state->run = false;
                std::this_thread::sleep_for(milliseconds(policy.error_pause_ms));
            }
        }
    });
    std::thread writer([&] {
        while (state->run) {
            auto line = state->tx.take(milliseconds(policy.default_timeout_ms));
            if (!line || line->empty()) continue;
            try {
                if (policy.log_writes && log::logger().should_log(spdlog::level::debug))
                    log::debug("{}: writing message {}", policy.prefix,
                               mask_secrets_in_line(*line));
                connection->write(*line);
            } catch (const std::exception& e) {
                log::error("{}: Exception in connection_process_message_writer: {}", policy.prefix,
                           e.what());
                state->run = false;
                std::this_thread::sleep_for(milliseconds(policy.error_pause_ms));
            }
        }
    });

    // The worker's own loop: the keep-alive watchdog and the close command.
    // Waiting in short slices lets it notice a reader or writer that stopped.
    auto last_command = std::chrono::steady_clock::now();
    while (state->run) {
        auto command = state->commands.take(milliseconds(std::min(policy.ping_timeout_ms, 100)));
        const auto now = std::chrono::steady_clock::now();
        if (command) {
            last_command = now;
            if (*command == COMMAND_CLOSE) state->run = false;
            continue;
        }
        if (now - last_command >= milliseconds(policy.ping_timeout_ms)) {
            log::info("{}: keep alive timeout", policy.prefix);
            last_command = now;
            if (policy.close_on_ping_timeout) state->run = false;
        }
    }
    connection->interrupt();
    state->tx.offer(std::string());  // wakes the writer; empty lines are not sent
    reader.join();
    writer.join();
    // Lines queued before the link ends still go out while the port takes
    // them: a command sent just before the program exits, or the last poke of
    // a step that got no reply when the reader has just given up on the link.
    try {
        while (auto line = state->tx.poll())
            if (!line->empty()) connection->write(*line);
    } catch (const std::exception& e) {
        log::debug("{}: lines left unsent at close: {}", policy.prefix, e.what());
    }
    try {
        connection->close();
    } catch (const std::exception& e) {
        log::warning("{}: Exception closing connection: {}", policy.prefix, e.what());
    }
    finish();
}

}  // namespace dravik
