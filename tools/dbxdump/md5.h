#pragma once
// MD5 digest (RFC 1321) of a byte string, for checking that message texts come out unchanged.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvana {

std::array<uint8_t, 16> Md5Digest(std::string_view data);
// Upper-case hexadecimal form of the digest.
std::string Md5Hex(std::string_view data);

}  // namespace corvana
