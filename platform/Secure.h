// Storage for secrets (decrypted key bytes, key material, digests of pass
// phrases): every block is wiped before it goes back to the heap, including
// the old block a vector leaves behind when it grows.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace Farrowin::Platform {

template <typename T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() = default;
  template <typename U>
  CleansingAllocator(const CleansingAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) {
    OPENSSL_cleanse(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const CleansingAllocator<U>&) const { return true; }
};

using SecureBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

// A fixed-size secret on the stack, wiped when it leaves scope.
template <std::size_t N>
struct SecureArray {
  std::uint8_t data[N] = {};
  ~SecureArray() { OPENSSL_cleanse(data, N); }
  static constexpr std::size_t size() { return N; }
};

}  // namespace Farrowin::Platform
