/*
 * Builds the log text forms of both exceptions, each prefixed with its class name.
 */
#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra_mobile_kmp {

std::string Throwable::toString() const { return "Throwable: " + message(); }

std::string OvraException::toString() const { return "OvraException(" + type_ + "): " + message(); }

}  // namespace ovra_mobile_kmp
