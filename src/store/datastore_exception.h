#pragma once
#include <stdexcept>
#include <string>

namespace dravik {

// Any failure of the session database. Writers roll back their open
// transaction before raising it.
class DatastoreException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A summary query named a channel that no stored session carries.
class InvalidChannelException : public DatastoreException {
  public:
    using DatastoreException::DatastoreException;
};

}  // namespace dravik
