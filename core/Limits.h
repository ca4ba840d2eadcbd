// Bounds on what a key file may make the library do. A file may come from
// someone else; each bound keeps one field from costing unbounded time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Farrowin::Security::Cryptography {

// OpenSSL's own limits for using such keys (OPENSSL_RSA_MAX_MODULUS_BITS,
// OPENSSL_DSA_MAX_MODULUS_BITS): a larger key loads only to be refused later.
inline constexpr int kMaxRsaModulusBits = 16384;
inline constexpr int kMaxDsaPrimeBits = 10000;

// About 5,000 times OpenSSL's default of 2,048, far above what current
// guidance asks, and still a few seconds of work.
inline constexpr std::uint64_t kMaxPbkdf2Iterations = 10'000'000;

// OpenSSL's PEM readers take a pass phrase through a buffer of PEM_BUFSIZE
// bytes, which most of them cut to keep room for a terminating NUL: a key
// saved under more bytes than kMaxPassphraseLength never loads back.
inline constexpr std::size_t kPemPassphraseBuffer = 1024;
inline constexpr std::size_t kMaxPassphraseLength = kPemPassphraseBuffer - 1;

// scrypt's work grows with N * r * p, its memory only with N * r (which
// OpenSSL caps at 32 MiB); 32 times what OpenSSL writes by default
// (N = 16384, r = 8, p = 1) is about a second and a half.
inline constexpr std::uint64_t kMaxScryptWork = std::uint64_t{1} << 22;

}  // namespace Farrowin::Security::Cryptography
