// What the shared library exports: the public classes and nothing else. The
// library is built with hidden visibility, so every internal function stays
// inside it. In a static build the mark changes nothing a program sees.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TESSARIL_API __attribute__((visibility("default")))
#else
#define TESSARIL_API
#endif
