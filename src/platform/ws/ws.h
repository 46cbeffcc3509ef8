#pragma once
// A WebSocket client connection used from one thread: open (name lookup,
// TCP, TLS for wss, the upgrade handshake, each under a time limit), then
// wait for incoming text frames and send text frames. Pings and the closing
// handshake are answered inside; a peer that goes silent is pinged and, when
// it stays silent, the connection fails, so a half-open link is found. A
// stop request on the given token ends any wait promptly.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace vorlo::ws {

struct Options {
    std::chrono::milliseconds connect_timeout{10'000};  // name lookup and TCP
    std::chrono::milliseconds tls_timeout{10'000};
    std::chrono::milliseconds handshake_timeout{10'000};  // the HTTP upgrade
    // Nothing heard from the peer this long fails the connection; a ping goes
    // out after half of it.
    std::chrono::milliseconds idle_timeout{60'000};
    std::chrono::milliseconds write_timeout{10'000};
};

struct Error {
    enum class Kind : uint8_t { Url, Resolve, Connect, Tls, Refused, Timeout, Io, Stopped };
    Kind kind = Kind::Io;
    int status = 0;  // Refused: the HTTP status of the declined upgrade
    std::string text;
};

struct Incoming {
    enum class Kind : uint8_t { Text, End, Failed };
    Kind kind = Kind::Text;
    std::string text;  // Text
    Error error;       // Failed
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class Connection {
  public:
    // `url` is ws://host[:port][/path] or wss://...
    static Result<std::unique_ptr<Connection>, Error> open(std::string_view url,
                                                           const Headers& headers,
                                                           const Options& options,
                                                           std::stop_token stop);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The next text frame, the peer's clean close (End) or the failure that
    // ended the connection; none when `until` came first or a stop was
    // requested. Other frames are skipped.
    std::optional<Incoming> next(std::chrono::steady_clock::time_point until, std::stop_token stop);
    // One text frame, within the write time limit.
    Result<void, Error> send_text(std::string_view text, std::stop_token stop);

    struct Impl;

  private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The parts of a ws or wss URL; none when it is not one.
struct Url {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string target;
};
std::optional<Url> parse_url(std::string_view url);

}  // namespace vorlo::ws
