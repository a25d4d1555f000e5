#pragma once
// The failure raised inside the MDX layer. It never leaves the layer: every
// public entry point runs its work through guarded(), which turns it into the
// engine's Status (and its text into the handle's last error).

#include "io/status.h"

#include <new>
#include <stdexcept>
#include <string>

namespace dbase::mdx {

class MdxError : public std::runtime_error {
 public:
  MdxError(dbase::Status status, const std::string& what) : std::runtime_error(what), status_(status) {}
  dbase::Status status() const { return status_; }

 private:
  dbase::Status status_;
};

// Runs `body`; an MdxError becomes its status and a failed allocation
// outOfMemory, with the text in `*message` (when given).
template <class Body>
dbase::Status guarded(std::string* message, Body&& body) noexcept {
  try {
    body();
    return dbase::Status::ok;
  } catch (const MdxError& e) {
    if (message) *message = e.what();
    return e.status();
  } catch (const std::bad_alloc&) {
    if (message) *message = "out of memory";
    return dbase::Status::outOfMemory;
  }
}

// Raises a failed status met inside the layer again, so the work around it
// stops the same way as on any other failure.
inline void raiseIfFailed(dbase::Status s, const std::string& what) {
  if (s != dbase::Status::ok) throw MdxError(s, what);
}

}  // namespace dbase::mdx
