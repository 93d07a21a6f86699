#pragma once
// cpp-httplib's server with the limits a service open to anyone needs. The
// library reads a request head line by line without bounding the number of
// lines, gives a client that sends a byte every few seconds all the time it
// wants, and reads chunked bodies and bodies without a length to the end. This
// server runs each connection on a socket stream of its own that bounds the
// head's size and the time it may take, bounds the bytes of a body on the
// wire, and refuses more connections at once from one address than allowed.
#include <httplib.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace dravik::cloud {

struct ConnectionLimits {
    int head_timeout_ms = 10000;                   // the whole request head must arrive within this
    std::size_t max_head_bytes = 64 * 1024;        // request line and headers
    std::size_t max_body_bytes = 5 * 1024 * 1024;  // a body's bytes on the wire (framing included)
    int peer_connections = 16;                     // connections at once from one address
    int workers = 32;                              // connections served at once
};

class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ConnectionLimits limits);

    // What went wrong with the request being answered on this thread; the
    // error handler turns the library's 400 into the fitting status.
    enum class Overrun { none, head_size, head_time, body_size };
    static Overrun overrun();
    // The connection closes after this answer (its body was not read).
    static void close_after_answer();

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const std::string& peer);
    void release(const std::string& peer);

    ConnectionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, int> open_by_peer_;
};

}  // namespace dravik::cloud
