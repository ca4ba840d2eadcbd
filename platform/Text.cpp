#include "tessaril/Text.h"

#include <openssl/crypto.h>

namespace Farrowin::Platform {

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    OPENSSL_cleanse(m_Bytes.data(), m_Bytes.capacity());
    m_Bytes = other.m_Bytes;
  }
  return *this;
}

// capacity() covers the inline buffer of a short string as well as a heap one.
Text::~Text() { OPENSSL_cleanse(m_Bytes.data(), m_Bytes.capacity()); }

}  // namespace Farrowin::Platform
