/*
 * Defines the link errors on top of std::runtime_error, so a handler for std::exception catches
 * them all.
 */
#pragma once
// Errors raised by the transports.
#include <memory>
#include <stdexcept>
#include <string>

namespace dravik {

// An error that may carry the error that caused it.
class ChainableException : public std::runtime_error {
  public:
    // The single argument is the cause, not the message: "timeout" gives the message "caused by
    // timeout" and the cause "timeout".
    explicit ChainableException(const std::string& cause_text = {})
        : std::runtime_error(cause_text.empty() ? std::string() : "caused by " + cause_text),
          cause_(cause_text) {}
    ChainableException(const std::string& message, const std::string& cause_text)
        : std::runtime_error(message), cause_(cause_text) {}
    const std::string& get_cause() const { return cause_; }

  private:
    std::string cause_;
};

class PortNotOpenException : public ChainableException {
  public:
    PortNotOpenException() : ChainableException("Port Closed", "") {}
};

class CommsErrorException : public ChainableException {
  public:
    using ChainableException::ChainableException;
};

// Not a ChainableException, so a handler for that type does not catch it.
class InvalidAddressException : public std::runtime_error {
  public:
    explicit InvalidAddressException(const std::string& address)
        : std::runtime_error(address + " is not a valid IP address") {}
};

}  // namespace dravik
